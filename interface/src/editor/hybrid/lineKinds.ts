// How the hybrid view classifies each line of the Markdown: its line class
// and whether it takes a paragraph number.

export type LineKind = "blank" | "heading" | "quote" | "list" | "paragraph";

export interface LineStyle {
  kind: LineKind;
  /** The line's class, or null (list lines). */
  className: string | null;
  /** Paragraph lines and headings of level 1 to 3 are numbered. */
  counted: boolean;
}

const HEADING = /^(#{1,6})\s/;
const QUOTE = /^\s*>/;
const LIST = /^\s*(?:[-*+]|\d+[.)])\s/;

/** `caretLine`: the line holds the caret of an empty selection (a blank one is shown as a paragraph). */
export function lineStyle(text: string, caretLine: boolean): LineStyle {
  if (text.trim() === "") return { kind: "blank", className: caretLine ? "cm-md-paragraph" : "cm-md-blank", counted: false };
  const heading = HEADING.exec(text);
  if (heading) return { kind: "heading", className: "cm-md-heading", counted: (heading[1]?.length ?? 0) <= 3 };
  if (QUOTE.test(text)) return { kind: "quote", className: "cm-md-quote", counted: false };
  if (LIST.test(text)) return { kind: "list", className: null, counted: false };
  return { kind: "paragraph", className: "cm-md-paragraph", counted: true };
}

/** Counted lines before the line at index `line` (0-based) of `lines`. */
export function countedBefore(lines: Iterable<string>, line: number): number {
  let count = 0;
  let index = 0;
  for (const text of lines) {
    if (index >= line) break;
    if (lineStyle(text, false).counted) count += 1;
    index += 1;
  }
  return count;
}
