/**
 * The character escapes of Markdown text. Besides backslash, backtick,
 * asterisk, underscore, square brackets and tilde, the reader would take
 * "++" and "==" for underline and highlight, "<" before a letter, "/", "!" or
 * "?" for HTML and "&" before a name or number and ";" for a character
 * reference; these get a backslash too, so that the text reads back as it was.
 */
export function escapeMarkdownText(text: string): string {
  const escaped = text.replace(/[\\`*_[\]~]/g, "\\$&");
  if (!/[+=<&]/.test(escaped)) return escaped;
  return escaped
    .replace(/\+{2,}|={2,}/g, (run) => run[0] + ("\\" + run[0]).repeat(run.length - 1))
    .replace(/<(?=[A-Za-z/!?])/g, "\\<")
    .replace(/&(?=#?[A-Za-z0-9]+;)/g, "\\&");
}

/** Escapes one line of a paragraph so that it cannot open a block of its own. */
export function escapeLineStart(line: string): string {
  const indent = /^ {0,3}/.exec(line)![0];
  const rest = line.slice(indent.length);
  if (rest === "") return line;
  const first = rest[0];
  // A heading marker ("#", "## x", "#word"), or a quote marker.
  if (first === "#" || first === ">") return `${indent}\\${rest}`;
  // A bullet marker, or a lone sign that would open an empty item.
  if ((first === "-" || first === "+") && /^[-+](?:\s|$)/.test(rest)) return `${indent}\\${rest}`;
  // An ordered-list marker.
  const ordered = /^(\d+)([.)])(?:\s|$)/.exec(rest);
  if (ordered) return `${indent}${ordered[1]}\\${rest.slice(ordered[1]!.length)}`;
  // A thematic break (spaces between its signs allowed), or a setext heading underline of "-" or "=".
  if (/^(?:-[-\s]*|=+\s*|\*{3,}\s*|_{3,}\s*)$/.test(rest)) return `${indent}\\${rest}`;
  return line;
}

/** Removes backslash escapes of ASCII punctuation, as the Markdown parser does for text. */
export function unescapeMarkdownText(text: string): string {
  return text.replace(/\\([!-/:-@[-`{-~])/g, "$1");
}
