// One preference store kept in local storage as `{ state, version }`. The
// stored state is laid over the defaults field by field, each field checked by
// its reader, so a missing or malformed field takes its default and a newer
// field added later starts from its default too.

import { observable, type Observable } from "../../lib/observable";
import { isRecord, readJson, writeItem, type KeyValueStorage } from "./storage";

/** Reads one field from stored text; undefined means "use the default". */
export type FieldReader<V> = (value: unknown) => V | undefined;

export type FieldReaders<T> = { [K in keyof T]: FieldReader<T[K]> };

export interface PersistedStore<T> extends Observable<T> {
  readonly key: string;
  readonly defaults: T;
  /** Changes some fields and persists the result. */
  patch(fields: Partial<T>): void;
  /** Lays the given (untrusted) fields over the current state, each checked by its reader. */
  merge(fields: unknown): void;
  /** Back to the defaults, persisted. */
  reset(): void;
  /** Reads the stored state again (start-up, and after another item was copied into the key). */
  restore(): Promise<void>;
  isRestored(): boolean;
}

export interface PersistedOptions<T> {
  key: string;
  version: number;
  defaults: T;
  fields: FieldReaders<T>;
  storage: KeyValueStorage | null;
  /** Where a write that local storage refused is reported (once per store). */
  warn?: (line: string) => void;
}

export function readFields<T extends object>(raw: unknown, base: T, fields: FieldReaders<T>): T {
  if (!isRecord(raw)) return base;
  let next = base;
  for (const name of Object.keys(fields) as (keyof T)[]) {
    if (!(name in raw)) continue;
    const value = fields[name](raw[name as string]);
    if (value !== undefined && !Object.is(value, next[name])) next = { ...next, [name]: value };
  }
  return next;
}

export function createPersistedStore<T extends object>(options: PersistedOptions<T>): PersistedStore<T> {
  const { key, version, defaults, fields, storage } = options;
  const value = observable<T>(defaults);
  let restored = false;
  let warned = false;

  const persist = (state: T) => {
    if (!writeItem(storage, key, JSON.stringify({ state, version })) && storage && !warned) {
      warned = true;
      options.warn?.(`Could not store ${key}; the setting stays in memory.`);
    }
  };
  const set: Observable<T>["set"] = (next) => {
    const before = value.get();
    value.set(next);
    const after = value.get();
    if (after !== before) persist(after);
  };

  return {
    key,
    defaults,
    get: value.get,
    subscribe: value.subscribe,
    set,
    patch: (partial) => set((current) => ({ ...current, ...partial })),
    merge: (raw) => set((current) => readFields(raw, current, fields)),
    reset: () => {
      value.set(defaults);
      persist(defaults);
    },
    async restore() {
      const raw = readJson(storage, key);
      const state = isRecord(raw) && "state" in raw ? raw.state : undefined;
      value.set(readFields(state, defaults, fields));
      restored = true;
    },
    isRestored: () => restored,
  };
}

// Field readers shared by the stores.

export const oneOf =
  <V extends string>(...values: readonly V[]): FieldReader<V> =>
  (value) =>
    typeof value === "string" && (values as readonly string[]).includes(value) ? (value as V) : undefined;

export const aBoolean: FieldReader<boolean> = (value) => (typeof value === "boolean" ? value : undefined);

export const aText: FieldReader<string> = (value) => (typeof value === "string" ? value : undefined);

export const aNumber: FieldReader<number> = (value) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

export const aNumberOrNull: FieldReader<number | null> = (value) =>
  value === null ? null : typeof value === "number" && Number.isFinite(value) ? value : undefined;

export const aTextOrNull: FieldReader<string | null> = (value) => (value === null || typeof value === "string" ? value : undefined);

/** A map of text to text, entries of other types dropped. */
export const aTextMap: FieldReader<Record<string, string>> = (value) => {
  if (!isRecord(value)) return undefined;
  const out: Record<string, string> = {};
  for (const [name, entry] of Object.entries(value)) if (typeof entry === "string") out[name] = entry;
  return out;
};
