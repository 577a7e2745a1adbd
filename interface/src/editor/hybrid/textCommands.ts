// The hybrid view's editing commands as plain functions of the text and the
// selection: toggling a wrap, the line commands, footnotes and page breaks,
// the Backspace join. Each returns the changes (positions in the text before
// the edit, as the source editor takes them) and the selection after it.

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

export interface TextEdit {
  changes: TextChange[];
  selection: { anchor: number; head: number };
}

export interface TextSelection {
  text: string;
  from: number;
  to: number;
}

/** Applies an edit's changes to a text (for tests and callers without an editor). */
export function applyEdit(text: string, edit: TextEdit): string {
  const ordered = [...edit.changes].sort((a, b) => b.from - a.from);
  let out = text;
  for (const change of ordered) out = out.slice(0, change.from) + change.insert + out.slice(change.to);
  return out;
}

/** Bold, italic, strikethrough, code: unwraps a wrapped selection (inside or around it), else wraps it. */
export function toggleWrap({ text, from, to }: TextSelection, marker: string): TextEdit {
  const k = marker.length;
  const star = marker === "*";
  const selected = text.slice(from, to);
  const innerWrapped =
    selected.length >= 2 * k &&
    selected.startsWith(marker) &&
    selected.endsWith(marker) &&
    (!star || (!selected.startsWith("**") && !selected.endsWith("**")));
  if (innerWrapped) {
    return {
      changes: [
        { from, to: from + k, insert: "" },
        { from: to - k, to, insert: "" },
      ],
      selection: { anchor: from, head: to - 2 * k },
    };
  }
  const outerWrapped =
    from >= k &&
    text.slice(from - k, from) === marker &&
    text.slice(to, to + k) === marker &&
    (!star || (text[from - k - 1] !== "*" && text[to + k] !== "*"));
  if (outerWrapped) {
    return {
      changes: [
        { from: from - k, to: from, insert: "" },
        { from: to, to: to + k, insert: "" },
      ],
      selection: { anchor: from - k, head: to - k },
    };
  }
  if (from === to) return { changes: [{ from, to, insert: marker + marker }], selection: { anchor: from + k, head: from + k } };
  return {
    changes: [
      { from, to: from, insert: marker },
      { from: to, to, insert: marker },
    ],
    selection: { anchor: from + k, head: to + k },
  };
}

/** Replaces the selection by before + selection + after (links, highlights). */
export function wrapSelection({ text, from, to }: TextSelection, before: string, after: string): TextEdit {
  const inner = text.slice(from, to);
  return { changes: [{ from, to, insert: before + inner + after }], selection: { anchor: from + before.length, head: from + before.length + inner.length } };
}

interface Line {
  from: number;
  text: string;
}

/** The non-blank lines from the selection's start line to its end line. */
function selectedLines({ text, from, to }: TextSelection): Line[] {
  const start = text.lastIndexOf("\n", from - 1) + 1;
  const endBreak = text.indexOf("\n", to);
  const end = endBreak < 0 ? text.length : endBreak;
  const lines: Line[] = [];
  let at = start;
  for (const line of text.slice(start, end).split("\n")) {
    if (line.trim() !== "") lines.push({ from: at, text: line });
    at += line.length + 1;
  }
  return lines;
}

/** Where the selection goes after line edits: each end moved by the changes before it. */
function mapThrough(changes: TextChange[], pos: number, assoc: -1 | 1): number {
  let shift = 0;
  for (const change of changes) {
    if (change.to < pos || (change.to === pos && (assoc > 0 || change.from < pos))) shift += change.insert.length - (change.to - change.from);
    else if (change.from < pos) shift += change.from + change.insert.length - pos;
  }
  return pos + shift;
}

function lineEdit(selection: TextSelection, changes: TextChange[]): TextEdit {
  const anchor = mapThrough(changes, selection.from, selection.from === selection.to ? 1 : -1);
  const head = mapThrough(changes, selection.to, 1);
  return { changes, selection: { anchor, head } };
}

const HEADING_PREFIX = /^#{1,6}\s+/;
const NUMBER_PREFIX = /^\d+[.)]\s+/;

/** Paragraph (0) or Heading 1 to 3: the same level again turns the heading off. */
export function setHeading(selection: TextSelection, level: number): TextEdit {
  const changes: TextChange[] = [];
  for (const line of selectedLines(selection)) {
    const prefix = HEADING_PREFIX.exec(line.text)?.[0] ?? "";
    const current = prefix === "" ? 0 : prefix.trimEnd().length;
    const insert = level > 0 && level !== current ? "#".repeat(level) + " " : "";
    if (prefix !== insert) changes.push({ from: line.from, to: line.from + prefix.length, insert });
  }
  return lineEdit(selection, changes);
}

/** Quote ("> ") or bullet list ("- "): removed when every line has it, else added where missing. */
export function toggleLinePrefix(selection: TextSelection, prefix: string): TextEdit {
  const lines = selectedLines(selection);
  const all = lines.length > 0 && lines.every((line) => line.text.startsWith(prefix));
  const changes = lines
    .filter((line) => all || !line.text.startsWith(prefix))
    .map((line) => (all ? { from: line.from, to: line.from + prefix.length, insert: "" } : { from: line.from, to: line.from, insert: prefix }));
  return lineEdit(selection, changes);
}

/** Numbered list: removed when every line is numbered, else every line numbered 1, 2, 3... */
export function toggleOrderedList(selection: TextSelection): TextEdit {
  const lines = selectedLines(selection);
  const all = lines.length > 0 && lines.every((line) => NUMBER_PREFIX.test(line.text));
  const changes = lines.map((line, index) => {
    const existing = NUMBER_PREFIX.exec(line.text)?.[0] ?? "";
    return { from: line.from, to: line.from + existing.length, insert: all ? "" : `${index + 1}. ` };
  });
  return lineEdit(selection, changes.filter((change) => change.to > change.from || change.insert !== ""));
}

/** The footnote number after the largest one in the text. */
export function nextFootnoteNumber(text: string): number {
  let largest = 0;
  for (const match of text.matchAll(/\[\^(\d+)\]/g)) largest = Math.max(largest, Number(match[1]));
  return largest + 1;
}

/** The marker in place of the selection and its definition at the end of the text. */
export function insertFootnote({ text, from, to }: TextSelection, note: string): TextEdit {
  const label = `[^${nextFootnoteNumber(text)}]`;
  return {
    changes: [
      { from, to, insert: label },
      { from: text.length, to: text.length, insert: `\n\n${label}: ${note}` },
    ],
    selection: { anchor: from + label.length, head: from + label.length },
  };
}

export const PAGE_BREAK_SOURCE = "\n\n<!-- penwold-page-break -->\n\n";

/**
 * Backspace at the start of a line after an empty line (not the first line):
 * the paragraph continues the line before the empty one. Null when the
 * ordinary deletion applies.
 */
export function joinOverBlankLine({ text, from, to }: TextSelection): TextEdit | null {
  if (from !== to || from < 2) return null;
  if (text[from - 1] !== "\n" || text[from - 2] !== "\n") return null;
  // The empty line is the one at from - 1; the line before it ends at from - 2.
  const end = from - 2;
  return { changes: [{ from: end, to: from, insert: "" }], selection: { anchor: end, head: end } };
}
