// Finding a quoted passage in the document's text. Quotes arrive from the
// assistant and the story bible, often shortened with an ellipsis or with
// their white space changed, so the locator tries the whole excerpt first and
// then ever smaller pieces of it.

const MIN_PIECE = 24;

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** The texts to look for, longest first, without duplicates. */
export function excerptCandidates(excerpt: string): string[] {
  const whole = excerpt.trim();
  if (whole === "") return [];
  const pieces = whole
    .split(/\[\.\.\.\]|\.{3,}|…/)
    .map(collapse)
    .filter((piece) => piece.length >= MIN_PIECE);
  const sentences = pieces.flatMap((piece) =>
    piece
      .split(/(?<=[.!?;:])\s+/)
      .map((sentence) => sentence.trim())
      .filter((sentence) => sentence.length >= MIN_PIECE),
  );
  const seen = new Set<string>();
  const out: string[] = [];
  for (const candidate of [whole, ...pieces, ...sentences]) {
    if (seen.has(candidate)) continue;
    seen.add(candidate);
    out.push(candidate);
  }
  // The whole excerpt leads; the pieces follow longest first (a stable sort
  // keeps the order they were found in among equals).
  const [first, ...rest] = out;
  return [first!, ...rest.sort((a, b) => b.length - a.length)];
}

/** The text with every white space run as one space, and where each of its characters came from. */
function collapsedWithOffsets(text: string) {
  let collapsed = "";
  const starts: number[] = [];
  const ends: number[] = [];
  const runs = /\s+|[^\s]+/g;
  for (let match = runs.exec(text); match; match = runs.exec(text)) {
    const at = match.index;
    if (/^\s/.test(match[0])) {
      collapsed += " ";
      starts.push(at);
      ends.push(at + match[0].length);
    } else {
      collapsed += match[0];
      for (let i = 0; i < match[0].length; i += 1) {
        starts.push(at + i);
        ends.push(at + i + 1);
      }
    }
  }
  return { collapsed, starts, ends };
}

/** Offsets of the excerpt in the text (end exclusive), or null. */
export function locateExcerpt(text: string, excerpt: string): { from: number; to: number } | null {
  let folded: ReturnType<typeof collapsedWithOffsets> | null = null;
  for (const candidate of excerptCandidates(excerpt)) {
    const exact = text.indexOf(candidate);
    if (exact >= 0) return { from: exact, to: exact + candidate.length };
    folded ??= collapsedWithOffsets(text);
    const needle = collapse(candidate);
    if (needle === "") continue;
    const at = folded.collapsed.indexOf(needle);
    if (at >= 0) return { from: folded.starts[at]!, to: folded.ends[at + needle.length - 1]! };
  }
  return null;
}
