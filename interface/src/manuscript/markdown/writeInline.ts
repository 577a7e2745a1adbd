import { stringAttr, type ManuscriptMark, type ManuscriptNode } from "../types";
import { escapeMarkdownText } from "./escape";
import { readsAsLink } from "./markdownParser";
import { footnoteMarkerLabel, type WriteContext } from "./writeContext";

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
      // A target the reader would not take as a link ("file:", "javascript:") would come back as "[t](x)": the text is kept alone.
      const href = mark.attrs?.href;
      return typeof href === "string" && readsAsLink(href) ? ["[", `](${linkDestination(href)})`] : null;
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

/** What the reader takes for the start of a note comment wherever it stands outside code blocks. */
const NOTE_OPENING = /<!--\s*penwold-note:/;

/**
 * Code that holds a note comment's opening, as an HTML element: inside a
 * code span nothing can be escaped, and the reader would strip the comment
 * out of the span. Inside the element the text is escaped as any other.
 */
function codeElement(text: string): string {
  return `<code>${escapeMarkdownText(text)}</code>`;
}

interface OpenMark {
  mark: ManuscriptMark;
  /** Where in the output the opening was written, and what it was. */
  at: number;
  opening: string;
  close: string;
  /** Written with delimiters that must flank the text to count. */
  flanked: boolean;
}

/** The HTML forms of the marks whose delimiters count only where they flank the text. */
const HTML_FORMS: Readonly<Record<string, [string, string]>> = {
  bold: ["<strong>", "</strong>"],
  italic: ["<em>", "</em>"],
  strike: ["<s>", "</s>"],
  highlight: ["<mark>", "</mark>"],
};

type CharClass = "space" | "punct" | "other";

/** How CommonMark's flanking rules see a character; none (a line's edge) counts as white space. */
function charClass(char: string | undefined): CharClass {
  if (char === undefined || char === "" || /\s/u.test(char)) return "space";
  return /[\p{P}\p{S}]/u.test(char) ? "punct" : "other";
}

/** A left-flanking run: not before white space, and not before punctuation unless after white space or punctuation. */
function canOpen(before: CharClass, after: CharClass): boolean {
  return after !== "space" && !(after === "punct" && before === "other");
}

/** A right-flanking run: the mirror image. */
function canClose(before: CharClass, after: CharClass): boolean {
  return before !== "space" && !(before === "punct" && after === "other");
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

/**
 * Neighbouring text nodes with the same marks as one node, as the editor keeps
 * them (two code spans side by side would read back as one holding backticks).
 */
/** Whether two mark lists have the same JSON form (compared mark by mark, and only as JSON where the types agree). */
function sameMarks(a: ManuscriptNode["marks"], b: ManuscriptNode["marks"]): boolean {
  if (a === b) return true;
  const left = a ?? [];
  const right = b ?? [];
  if (left.length !== right.length) return false;
  for (let index = 0; index < left.length; index++) {
    const x = left[index]!;
    const y = right[index]!;
    if (x !== y && (x.type !== y.type || JSON.stringify(x) !== JSON.stringify(y))) return false;
  }
  return true;
}

function mergeTextRuns(nodes: readonly ManuscriptNode[]): readonly ManuscriptNode[] {
  let merged: ManuscriptNode[] | null = null;
  for (let index = 1; index < nodes.length; index++) {
    const node = nodes[index]!;
    const previous = (merged ?? nodes)[(merged ? merged.length : index) - 1]!;
    const joins = node.type === "text" && previous.type === "text" && sameMarks(node.marks, previous.marks);
    if (joins) {
      merged ??= nodes.slice(0, index);
      merged[merged.length - 1] = { ...previous, text: (previous.text ?? "") + (node.text ?? "") };
    } else if (merged) {
      merged.push(node);
    }
  }
  return merged ?? nodes;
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

  const lastClass = (): CharClass => charClass(out[out.length - 1]);

  // Marks already open that the next node also has stay open (outermost first); the node's
  // other marks open inside them, the last one listed outermost. `following` is what is
  // written next. A delimiter that would not flank its text (as after "word." in
  // "**word.**x") is written in its HTML form instead, at both ends.
  const moveTo = (marks: ManuscriptMark[], following: string): void => {
    let keep = 0;
    while (keep < open.length && marks.some((mark) => sameMark(mark, open[keep]!.mark))) keep += 1;
    const opening = marks.filter((mark) => !open.slice(0, keep).some((entry) => sameMark(entry.mark, mark)));
    while (open.length > keep) {
      const entry = open.pop()!;
      // Every delimiter is punctuation, so only what follows the last one matters.
      const textFollows = open.length === keep && pendingSpace === "" && opening.length === 0;
      const after: CharClass = open.length > keep ? "punct" : pendingSpace !== "" ? "space" : opening.length > 0 ? "punct" : charClass(following[0]);
      // Text starting with the delimiter's own sign would lengthen the run.
      const lengthened = textFollows && following[0] === entry.close[0];
      if (entry.flanked && (!canClose(lastClass(), after) || lengthened)) {
        const [htmlOpen, htmlClose] = HTML_FORMS[entry.mark.type]!;
        out = out.slice(0, entry.at) + htmlOpen + out.slice(entry.at + entry.opening.length) + htmlClose;
      } else {
        out += entry.close;
      }
    }
    out += lineFeedsAsBreaks(pendingSpace);
    pendingSpace = "";
    let justOpened = false;
    for (let index = opening.length - 1; index >= 0; index--) {
      const mark = opening[index]!;
      let [start, close] = delimiters(mark)!;
      let flanked = mark.type in HTML_FORMS;
      if (mark.type === "link" && out.endsWith("!")) {
        // "![" would open an image.
        out = `${out.slice(0, -1)}\\!`;
      }
      const after: CharClass = index > 0 ? "punct" : charClass(following[0]);
      // The same sign just before (text, or a delimiter just closed) or just after would join the run.
      const lengthened = (!justOpened && out.endsWith(start[0]!)) || (index === 0 && following[0] === start[0]);
      if (flanked && (!canOpen(lastClass(), after) || lengthened)) {
        [start, close] = HTML_FORMS[mark.type]!;
        flanked = false;
      }
      open.push({ mark, at: out.length, opening: start, close, flanked });
      out += start;
      justOpened = true;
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
        moveTo(marks, "`");
        // A code span cannot hold a line end; each line gets its own span, with a hard break between.
        out += text
          .split("\n")
          .map((line) => (line === "" ? "" : NOTE_OPENING.test(line) ? codeElement(line) : codeSpan(line)))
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
      const written = lineFeedsAsBreaks(escapeMarkdownText(start === 0 && end === text.length ? text : text.slice(start, end)));
      moveTo(marks, written);
      out += written;
      pendingSpace = text.slice(end);
      return;
    }
    if (node.type === "hardBreak") {
      moveTo(shownMarks(node).marks, options.hardBreak);
      out += options.hardBreak;
      return;
    }
    if (node.type === "footnoteReference") {
      const id = stringAttr(node, "id");
      const body = stringAttr(node, "body");
      if (id === "" || body === "") return;
      const label = footnoteMarkerLabel(ctx, id, body, stringAttr(node, "label"));
      moveTo(shownMarks(node).marks, "[");
      out += `[^${label}]`;
      return;
    }
    for (const child of node.content ?? []) emit(child);
  };

  for (const node of mergeTextRuns(nodes)) emit(node);
  moveTo([], "");
  return out;
}
