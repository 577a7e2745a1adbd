// CSS font-family lists as the writer types them: the concrete families a
// stack names (for the installed-font loader and the Fonts panel), and the
// stack after a family was picked in the Fonts panel.

const GENERIC = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "fantasy",
  "math",
  "emoji",
  "fangsong",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
  "ui-rounded",
  "-apple-system",
  "blinkmacsystemfont",
]);

/** The stack split at commas outside single or double quotes; `keepQuotes` keeps the quote characters. */
export function splitStack(stack: string, keepQuotes: boolean): string[] {
  const pieces: string[] = [];
  let current = "";
  let quote: string | null = null;
  for (const ch of stack) {
    if (quote) {
      if (ch === quote) {
        quote = null;
        if (!keepQuotes) continue;
      }
      current += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      if (keepQuotes) current += ch;
    } else if (ch === ",") {
      pieces.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  pieces.push(current);
  return pieces;
}

/** The concrete families of a stack: unquoted, trimmed, white space collapsed; no blanks, generic keywords or repeats. */
export function concreteFamilies(stack: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const piece of splitStack(stack, false)) {
    const family = piece.trim().replace(/\s+/g, " ");
    const key = family.toLowerCase();
    if (!family || GENERIC.has(key) || seen.has(key)) continue;
    seen.add(key);
    out.push(family);
  }
  return out;
}

const unquoted = (entry: string) => entry.replace(/^["']/, "").replace(/["']$/, "").trim().toLowerCase();

/**
 * The stack after picking `family` in the Fonts panel: the family in double
 * quotes first, then the old entries without the old first one and without
 * any naming the same family.
 */
export function stackWithPicked(stack: string, family: string): string {
  const entries = splitStack(stack, true)
    .map((e) => e.trim())
    .filter((e) => e !== "");
  const picked = family.trim().toLowerCase();
  const rest = entries.slice(1).filter((e) => unquoted(e) !== picked);
  return [`"${family.replace(/"/g, '\\"')}"`, ...rest].join(", ");
}
