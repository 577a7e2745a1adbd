import type { ManuscriptNote } from "../types";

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
 * count: a comment placed there would break the one around it.
 */
export function insertNoteComments(markdown: string, notes: readonly ManuscriptNote[]): string {
  let out = markdown;
  const comments: Array<{ start: number; end: number }> = [];
  const firstOutsideComments = (quote: string): number => {
    for (let at = out.indexOf(quote); at >= 0; at = out.indexOf(quote, at + 1)) {
      const end = at + quote.length;
      if (!comments.some((span) => at < span.end && end > span.start)) return at;
    }
    return -1;
  };
  for (const note of notes) {
    const comment = noteComment(note.id, note.body);
    const quote = note.quote.trim();
    const at = quote === "" ? -1 : firstOutsideComments(quote);
    if (at < 0) {
      const start = out === "" ? 0 : out.length + 2;
      out = out === "" ? comment : `${out}\n\n${comment}`;
      comments.push({ start, end: start + comment.length });
    } else {
      const end = at + quote.length;
      out = `${out.slice(0, end)} ${comment}${out.slice(end)}`;
      const inserted = comment.length + 1;
      for (const span of comments) {
        if (span.start >= end) {
          span.start += inserted;
          span.end += inserted;
        }
      }
      comments.push({ start: end + 1, end: end + inserted });
    }
  }
  return out;
}

/**
 * Removes every note comment. The space put before an inserted comment goes
 * with it, and so does the line feed after a comment that stands at the start
 * of its line; a comment at the end of a paragraph thus leaves the paragraph
 * break alone.
 */
export function stripNoteComments(markdown: string): string {
  return markdown.replace(/( ?)<!--\s*penwold-note:[\s\S]*?-->(\n?)/g, (_match, space: string, feed: string, offset: number, whole: string) => {
    const before = offset === 0 ? "\n" : whole[offset - 1];
    const atLineStart = space === "" && before === "\n";
    return atLineStart ? "" : feed;
  });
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
