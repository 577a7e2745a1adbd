import { stringAttr, type ManuscriptMark, type ManuscriptNode } from "../types";
import { escapeMarkdownText } from "./escape";
import { footnoteMarkerLabel, type WriteContext } from "./write-context";

/** How a mark opens and closes in Markdown; null for marks the writer does not show. */
function delimiters(mark: ManuscriptMark): [string, string] | null {
  switch (mark.type) {
    case "bold":
      return ["**", "**"];
    case "italic":
      return ["*", "*"];
    case "strike":
      return ["~~", "~~"];
    case "underline":
      return ["<u>", "</u>"];
    case "highlight":
      return ["==", "=="];
    case "superscript":
      return ["<sup>", "</sup>"];
    case "subscript":
      return ["<sub>", "</sub>"];
    case "link": {
      const href = mark.attrs?.href;
      return typeof href === "string" ? ["[", `](${linkDestination(href)})`] : null;
    }
    default:
      return null;
  }
}

/** A link target that stays one destination: spaces encoded, parentheses and backslashes escaped. */
function linkDestination(href: string): string {
  return href.replace(/[\\()]/g, "\\$&").replace(/[ \t\n]/g, (c) => encodeURIComponent(c));
}

function sameMark(a: ManuscriptMark, b: ManuscriptMark): boolean {
  if (a.type !== b.type) return false;
  return a.type !== "link" || a.attrs?.href === b.attrs?.href;
}

/**
 * A code span holding `text` as it is: the fence is one backtick longer than
 * the longest run inside, and a space pads text that starts or ends with a
 * backtick, or that starts and ends with a space.
 */
export function codeSpan(text: string): string {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  const fence = "`".repeat(longest + 1);
  const pad =
    text.startsWith("`") || text.endsWith("`") || (/^ .*[^ ].* $/s.test(text) && text.length > 1) ? " " : "";
  return fence + pad + text + pad + fence;
}

interface OpenMark {
  mark: ManuscriptMark;
  close: string;
}

/** The marks of a node that the writer shows, in the node's order (innermost first), and whether it is code. */
function shownMarks(node: ManuscriptNode): { marks: ManuscriptMark[]; code: boolean } {
  const marks: ManuscriptMark[] = [];
  let code = false;
  for (const mark of node.marks ?? []) {
    if (mark.type === "code") code = true;
    else if (delimiters(mark)) marks.push(mark);
  }
  return { marks, code };
}

/** White space as JavaScript's \s knows it. */
function isSpace(code: number): boolean {
  return /\s/.test(String.fromCharCode(code));
}

export interface InlineOptions {
  /** Hard breaks of a heading are written as "<br>", since a heading ends at its line's end. */
  hardBreak: string;
}

/**
 * Writes inline content. Each node's marks wrap its text in the node's own
 * order (the first innermost); a run of nodes that share their outer marks
 * keeps them open across the run, and white space at the edge of a marked run
 * is written outside its delimiters, so that the Markdown reads back with the
 * same marks on the same characters.
 */
export function writeInline(nodes: readonly ManuscriptNode[], ctx: WriteContext, options: InlineOptions): string {
  let out = "";
  const open: OpenMark[] = [];
  let pendingSpace = "";

  // Marks already open that the next node also has stay open (outermost first); the node's
  // other marks open inside them, the last one listed outermost.
  const moveTo = (marks: ManuscriptMark[]): void => {
    let keep = 0;
    while (keep < open.length && marks.some((mark) => sameMark(mark, open[keep]!.mark))) keep += 1;
    while (open.length > keep) out += open.pop()!.close;
    out += lineFeedsAsBreaks(pendingSpace);
    pendingSpace = "";
    const opening = marks.filter((mark) => !open.some((entry) => sameMark(entry.mark, mark)));
    for (let index = opening.length - 1; index >= 0; index--) {
      const mark = opening[index]!;
      const [start, close] = delimiters(mark)!;
      out += start;
      open.push({ mark, close });
    }
  };

  // A line feed inside text would read back as a space; it is written as the hard break it shows as.
  const lineFeedsAsBreaks = (text: string): string => (text.includes("\n") ? text.split("\n").join(options.hardBreak) : text);

  const emit = (node: ManuscriptNode): void => {
    if (node.type === "text") {
      const text = node.text ?? "";
      if (text === "") return;
      const { marks, code } = shownMarks(node);
      if (code) {
        moveTo(marks);
        // A code span cannot hold a line end; each line gets its own span, with a hard break between.
        out += text
          .split("\n")
          .map((line) => (line === "" ? "" : codeSpan(line)))
          .join(options.hardBreak);
        return;
      }
      let start = 0;
      while (start < text.length && isSpace(text.charCodeAt(start))) start += 1;
      if (start === text.length) {
        pendingSpace += text;
        return;
      }
      let end = text.length;
      while (isSpace(text.charCodeAt(end - 1))) end -= 1;
      pendingSpace += text.slice(0, start);
      moveTo(marks);
      out += lineFeedsAsBreaks(escapeMarkdownText(start === 0 && end === text.length ? text : text.slice(start, end)));
      pendingSpace = text.slice(end);
      return;
    }
    if (node.type === "hardBreak") {
      moveTo(shownMarks(node).marks);
      out += options.hardBreak;
      return;
    }
    if (node.type === "footnoteReference") {
      const id = stringAttr(node, "id");
      const body = stringAttr(node, "body");
      if (id === "" || body === "") return;
      const label = footnoteMarkerLabel(ctx, id, body, stringAttr(node, "label"));
      moveTo(shownMarks(node).marks);
      out += `[^${label}]`;
      return;
    }
    for (const child of node.content ?? []) emit(child);
  };

  for (const node of nodes) emit(node);
  moveTo([]);
  return out;
}
