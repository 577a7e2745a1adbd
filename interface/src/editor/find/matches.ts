// The editor's find: case-insensitive plain substring search, left to right,
// each search resuming after the end of the previous match (no overlaps).

export interface TextMatch {
  from: number;
  to: number;
}

/**
 * Matches of `query` (trimmed; blank finds nothing) in `text`. Lower-casing
 * that changes a string's length (rare: "İ") falls back to a per-character
 * fold so the offsets stay those of the original text.
 */
export function findTextMatches(text: string, query: string, locale?: string): TextMatch[] {
  const needle = query.trim().toLocaleLowerCase(locale);
  if (needle === "") return [];
  let hay = text.toLocaleLowerCase(locale);
  if (hay.length !== text.length) hay = Array.from(text, (ch) => { const low = ch.toLocaleLowerCase(locale); return low.length === ch.length ? low : ch; }).join("");
  const matches: TextMatch[] = [];
  let at = hay.indexOf(needle);
  while (at >= 0) {
    matches.push({ from: at, to: at + needle.length });
    at = hay.indexOf(needle, at + needle.length);
  }
  return matches;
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
