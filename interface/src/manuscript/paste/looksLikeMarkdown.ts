const MARKDOWN_SIGNS: readonly RegExp[] = [
  /^ {0,3}#{1,6}[ \t]*\S/m,
  /^ {0,3}(?:[-*+]|\d+[.)])[ \t]+\S/m,
  /^ {0,3}>[ \t]+\S/m,
  /^ {0,3}(?:```|~~~)/m,
  /^ {0,3}(?:-{3,}|\*{3,}|_{3,})[ \t]*$/m,
  /\*\*[^*\n]+\*\*/,
  // A single "*" not preceded by "*" (no look-behind: older WebKit cannot parse it).
  /(?:^|[^*])\*[^*\n]+\*/,
  /~~[^~\n]+~~/,
  /`[^`\n]+`/,
  /\[[^\]\n]+\]\([^)\n]+\)/,
];

/** Whether pasted text carries Markdown of its own: headings, lists, quotes, fences, rules, emphasis, code, links. */
export function looksLikeMarkdown(text: string): boolean {
  if (text.trim() === "") return false;
  return MARKDOWN_SIGNS.some((sign) => sign.test(text));
}
