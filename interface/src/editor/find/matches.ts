// The editor's find: case-insensitive plain substring search, left to right,
// each search resuming after the end of the previous match (no overlaps).

import { findInText, normalizeQuery } from "../formatted/searchText";

export interface TextMatch {
  from: number;
  to: number;
}

/** Matches of `query` (trimmed; blank finds nothing) in a whole text: the source views' search. */
export function findTextMatches(text: string, query: string): TextMatch[] {
  return findInText(text, normalizeQuery(query)).map(([from, to]) => ({ from, to }));
}

/** The requested index clamped to the last match (0 without matches). */
export function clampIndex(index: number, count: number): number {
  if (count === 0) return 0;
  return Math.max(0, Math.min(index, count - 1));
}

/** Next (1) or previous (-1), wrapping around. */
export function stepIndex(active: number, step: 1 | -1, count: number): number {
  if (count === 0) return 0;
  return (active + step + count) % count;
}

/** The text with every match replaced, from the last to the first. */
export function replaceAllMatches(text: string, matches: readonly TextMatch[], replacement: string): string {
  let out = text;
  for (let i = matches.length - 1; i >= 0; i -= 1) {
    const match = matches[i]!;
    out = out.slice(0, match.from) + replacement + out.slice(match.to);
  }
  return out;
}
