// The scan state's words and marks, and what the Desk reads of an intake.

import type { Intake, ScanState } from "../workspace/records/types";

/** The marker's state; none for `empty`. */
export function scanMarker(state: ScanState): "fresh" | "outdated" | "never_scanned" | null {
  if (state === "empty") return null;
  return state === "fresh" || state === "outdated" ? state : "never_scanned";
}

/** A note whose passage the writer deleted: its range holds nothing. */
export function noteDeleted(note: { rangeFrom: number; rangeTo: number }): boolean {
  return note.rangeTo <= note.rangeFrom;
}

export interface IntakeReading {
  contentKind: string;
  synopsis: string;
  evidence: string[];
  thematicArea: string | null;
  coreTheme: string | null;
}

function parsed(text: unknown): unknown {
  if (typeof text !== "string") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The newest intake, its JSON fields read leniently (what does not parse reads as empty). */
export function readIntake(intakes: readonly Intake[] | undefined): IntakeReading | null {
  const latest = intakes?.[0];
  if (!latest) return null;
  const evidence = parsed(latest.evidenceJson);
  const nonfiction = parsed(latest.nonfictionJson);
  const field = (o: unknown, name: string) =>
    o !== null && typeof o === "object" && typeof (o as Record<string, unknown>)[name] === "string" ? ((o as Record<string, string>)[name] ?? null) : null;
  return {
    contentKind: typeof latest.contentKind === "string" ? latest.contentKind : "",
    synopsis: typeof latest.synopsis === "string" ? latest.synopsis : "",
    evidence: Array.isArray(evidence)
      ? evidence
          .map((e: unknown) => (typeof e === "string" ? e : e !== null && typeof e === "object" ? (e as { text?: unknown }).text : null))
          .filter((e): e is string => typeof e === "string" && e.trim() !== "")
      : [],
    thematicArea: field(nonfiction, "thematicArea"),
    coreTheme: field(nonfiction, "coreTheme"),
  };
}

/** The Summary row's detail. */
export function summaryStatus(state: ScanState, intakes: readonly Intake[] | undefined): "none" | "outdated" | "saved" {
  if (!intakes || intakes.length === 0) return "none";
  return state === "outdated" ? "outdated" : "saved";
}

/** The notes that count as open (the Desk index's "{n} open"). */
export function openNoteCount(notes: readonly { state: string }[]): number {
  return notes.filter((n) => n.state === "open").length;
}
