// Lenient reading of the fields that carry JSON as text: text that does not
// parse, or parses to the wrong shape, gives the field's empty value.

import type { Evidence, Timestamp } from "./types";

function parse(text: unknown): unknown {
  if (typeof text !== "string" || text.trim() === "") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A JSON list of texts (`aliasesJson`, `sourceDocumentsJson`); anything else is an empty list. */
export function parseTextList(text: unknown): string[] {
  const value = parse(text);
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is string => typeof item === "string");
}

/** A JSON object (`publishingJson`, `contentJson`), or the given default. */
export function parseObject<T extends object>(text: unknown, empty: () => T): T {
  const value = parse(text);
  return isPlainObject(value) ? ({ ...empty(), ...value } as T) : empty();
}

export interface FictionIntake {
  characters: unknown[];
  period: unknown | null;
  locations: unknown[];
}

export interface NonfictionIntake {
  thematicArea: string | null;
  coreTheme: string | null;
}

export function parseFictionJson(text: unknown): FictionIntake {
  const value = parseObject<Record<string, unknown>>(text, () => ({}));
  return {
    characters: Array.isArray(value.characters) ? value.characters : [],
    period: value.period ?? null,
    locations: Array.isArray(value.locations) ? value.locations : [],
  };
}

export function parseNonfictionJson(text: unknown): NonfictionIntake {
  const value = parseObject<Record<string, unknown>>(text, () => ({}));
  return {
    thematicArea: typeof value.thematicArea === "string" ? value.thematicArea : null,
    coreTheme: typeof value.coreTheme === "string" ? value.coreTheme : null,
  };
}

const EVIDENCE_STATUS = new Set(["verified", "missing", "needs_check"]);

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** One element of an evidence list; bare texts from older cards read as `legacy:` evidence. */
export function readEvidence(item: unknown): Evidence | null {
  if (typeof item === "string") {
    return {
      id: `legacy:${item}`,
      excerpt: item,
      documentId: null,
      documentTitle: null,
      textHash: null,
      createdAt: null,
      source: "legacy",
      status: "needs_check",
      verifiedAt: null,
      documentUpdatedAt: null,
    };
  }
  if (!isPlainObject(item)) return null;
  const status = typeof item.status === "string" && EVIDENCE_STATUS.has(item.status) ? item.status : "needs_check";
  return {
    id: typeof item.id === "string" ? item.id : String(item.id ?? ""),
    excerpt: typeof item.excerpt === "string" ? item.excerpt : "",
    documentId: textOrNull(item.documentId),
    documentTitle: textOrNull(item.documentTitle),
    textHash: textOrNull(item.textHash),
    createdAt: textOrNull(item.createdAt),
    source: textOrNull(item.source),
    status: status as Evidence["status"],
    verifiedAt: textOrNull(item.verifiedAt),
    documentUpdatedAt: textOrNull(item.documentUpdatedAt),
  };
}

/** `evidenceJson`: one `Evidence` per readable element, an empty list for bad text. */
export function parseEvidenceJson(text: unknown): Evidence[] {
  const value = parse(text);
  if (!Array.isArray(value)) return [];
  return value.map(readEvidence).filter((item): item is Evidence => item !== null);
}

/** A timestamp in milliseconds, whether it is a Date or ISO text; NaN when unreadable. */
export function timeOf(value: Timestamp | null | undefined): number {
  if (value instanceof Date) return value.getTime();
  if (typeof value === "string") return Date.parse(value);
  return Number.NaN;
}
