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
  const firstUnbroken = (quote: string): number => {
    let at = searched.get(quote) ?? markdown.indexOf(quote);
    for (; at >= 0; at = markdown.indexOf(quote, at + 1)) {
      const end = at + quote.length;
      if (!inserts.some((insert) => insert.at > at && insert.at < end)) break;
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
