import type { ManuscriptNote } from "../types";
import { codeBlockSpans } from "../markdown/codeBlocks";

const NOTE_PREFIX = "penwold-note:";

/** The body of a note as it stands inside its comment: one line, and never closing the comment. */
export function escapeNoteBody(body: string): string {
  return body.replace(/-->/g, "--&gt;").replace(/\s+/g, " ").trim();
}

/** The note comment of one note. */
export function noteComment(id: string, body: string): string {
  return `<!-- ${NOTE_PREFIX}${id} ${escapeNoteBody(body)} -->`;
}

/**
 * Puts each note's comment after the first occurrence of its trimmed quote in
 * the Markdown built so far, or at the end after a blank line when the quote is
 * empty or absent. An occurrence inside a comment inserted before does not
 * count: a comment placed there would break the one around it; nor does one
 * ending inside a code block, where the reader takes the comment for code.
 *
 * The Markdown built so far is the original with comments put in, so the
 * search runs on the original: an occurrence counts unless an earlier comment
 * went in strictly inside it. The comments are then put in with one pass.
 */
export function insertNoteComments(markdown: string, notes: readonly ManuscriptNote[]): string {
  const inserts: Array<{ at: number; order: number; comment: string }> = [];
  const appended: string[] = [];
  // Comments only accumulate, so a quote's first unbroken occurrence only moves on: searches resume there.
  const searched = new Map<string, number>();
  // A comment inside a code block would be read back as code: occurrences ending there do not count.
  let code: Array<[number, number]> | null = null;
  const inCode = (end: number): boolean => {
    code ??= codeBlockSpans(markdown);
    return code.some(([from, to]) => end >= from && end <= to);
  };
  const firstUnbroken = (quote: string): number => {
    let at = searched.get(quote) ?? markdown.indexOf(quote);
    for (; at >= 0; at = markdown.indexOf(quote, at + 1)) {
      const end = at + quote.length;
      if (!inserts.some((insert) => insert.at > at && insert.at < end) && !inCode(end)) break;
    }
    searched.set(quote, at);
    return at;
  };
  notes.forEach((note, order) => {
    const comment = noteComment(note.id, note.body);
    const quote = note.quote.trim();
    const at = quote === "" ? -1 : firstUnbroken(quote);
    if (at < 0) appended.push(comment);
    else inserts.push({ at: at + quote.length, order, comment });
  });
  // At one position a later note's comment comes first: it went in right after the quote, before the earlier one.
  inserts.sort((a, b) => a.at - b.at || b.order - a.order);
  const parts: string[] = [];
  let last = 0;
  for (const insert of inserts) {
    parts.push(markdown.slice(last, insert.at), " ", insert.comment);
    last = insert.at;
  }
  parts.push(markdown.slice(last));
  let out = parts.join("");
  for (const comment of appended) out = out === "" ? comment : `${out}\n\n${comment}`;
  return out;
}

const NOTE_OPENING = /( ?)<!--\s*penwold-note:/g;

/** Whether the character at `at` follows an odd number of backslashes, which make it literal text. */
function escapedAt(text: string, at: number): boolean {
  let backslashes = 0;
  while (at - backslashes > 0 && text.charCodeAt(at - backslashes - 1) === 92) backslashes += 1;
  return backslashes % 2 === 1;
}

/**
 * Removes every note comment. The space put before an inserted comment goes
 * with it, and so does the line feed after a comment that stands at the start
 * of its line; a comment at the end of a paragraph thus leaves the paragraph
 * break alone. An opening after a backslash ("\\<!--", as the writer escapes
 * typed text) is text, not a comment. The reader runs this outside code blocks.
 */
export function stripNoteComments(markdown: string): string {
  if (!markdown.includes("penwold-note:")) return markdown;
  const parts: string[] = [];
  let last = 0;
  NOTE_OPENING.lastIndex = 0;
  for (let match = NOTE_OPENING.exec(markdown); match; match = NOTE_OPENING.exec(markdown)) {
    const space = match[1]!;
    const open = match.index + space.length;
    if (escapedAt(markdown, open)) {
      NOTE_OPENING.lastIndex = open + 1;
      continue;
    }
    const close = markdown.indexOf("-->", open + 4);
    if (close < 0) break;
    let end = close + 3;
    const before = match.index === 0 ? "\n" : markdown[match.index - 1];
    const atLineStart = space === "" && before === "\n";
    if (atLineStart && markdown[end] === "\n") end += 1;
    parts.push(markdown.slice(last, match.index));
    last = end;
    NOTE_OPENING.lastIndex = end;
  }
  if (last === 0) return markdown;
  parts.push(markdown.slice(last));
  return parts.join("");
}

/**
 * Replaces the comment of the note `id` with a fresh one carrying `body`. The
 * id must be followed by white space or the comment's end, so that one id never
 * matches the start of a longer one. Without a comment for the id, or when it
 * lacks either end, the Markdown is returned unchanged.
 */
export function rewriteNoteComment(markdown: string, id: string, body: string): string {
  const marker = NOTE_PREFIX + id;
  let at = markdown.indexOf(marker);
  while (at >= 0) {
    const next = markdown.slice(at + marker.length, at + marker.length + 3);
    if (next === "" || /^\s/.test(next) || next === "-->") break;
    at = markdown.indexOf(marker, at + 1);
  }
  if (at < 0) return markdown;
  const start = markdown.lastIndexOf("<!--", at);
  const close = markdown.indexOf("-->", at + marker.length);
  if (start < 0 || close < 0) return markdown;
  return markdown.slice(0, start) + noteComment(id, body) + markdown.slice(close + 3);
}
