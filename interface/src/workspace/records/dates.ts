// Date revival for the replies that carry dates as values: the workspace loads
// and the document pulse. Only the fields that hold dates are revived (their
// names end in "At": createdAt, updatedAt, lastReadAt, deadlineAt, ...), and
// only full date-times with seconds and a zone qualify. A name, a title or a
// preview that happens to read as a date-time stays text.

export const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

const DATE_FIELD = /^[a-z][A-Za-z0-9]*At$/;

/** Whether a field of that name holds a date. */
export function isDateField(key: string): boolean {
  return DATE_FIELD.test(key);
}

export function reviveDates<T>(value: T): T {
  return revive(value, false) as T;
}

function revive(value: unknown, dateField: boolean): unknown {
  if (typeof value === "string") {
    if (!dateField || !ISO_DATE_TIME.test(value)) return value;
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? value : date;
  }
  if (Array.isArray(value)) return value.map((item) => revive(item, false));
  if (typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) out[key] = revive(item, isDateField(key));
    return out;
  }
  return value;
}
