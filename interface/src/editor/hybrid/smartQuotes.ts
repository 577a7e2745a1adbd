// Straight quotes typed in the hybrid view become typographic ones.

/** Characters after which a quote opens. */
const OPENERS = new Set(["(", "[", "{", "<", "'", '"', "‘", "“", "—", "–"]);

/** The typographic form of a typed straight quote, given the character before it (absent at the start). */
export function smartQuote(typed: '"' | "'", before: string | undefined): string {
  const opening = before === undefined || before === "" || /\s/.test(before) || OPENERS.has(before);
  if (typed === '"') return opening ? "“" : "”";
  return opening ? "‘" : "’";
}
