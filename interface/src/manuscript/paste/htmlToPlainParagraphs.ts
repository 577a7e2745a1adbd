/** Elements whose text is never part of what the writer sees. */
const SKIPPED = new Set(["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "HEAD", "TITLE"]);

function elementText(node: Node): string {
  let text = "";
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === 3) text += (child.nodeValue ?? "").replace(/\s+/g, " ");
    else if (child.nodeType === 1) {
      const name = (child as Element).nodeName.toUpperCase();
      if (name === "BR") text += "  \n";
      else if (!SKIPPED.has(name)) text += elementText(child);
    }
  }
  return text;
}

/**
 * Clipboard HTML as plain paragraphs: one per top-level element of the body,
 * its text with white space collapsed and "br" kept as a line feed, joined by
 * blank lines. Nothing is escaped and no formatting is carried over; without
 * an HTML parser the result is empty.
 */
export function htmlToPlainParagraphs(html: string): string {
  const Parser = (globalThis as { DOMParser?: typeof DOMParser }).DOMParser;
  if (typeof Parser !== "function") return "";
  const body = new Parser().parseFromString(html, "text/html").body;
  if (!body) return "";
  const paragraphs: string[] = [];
  for (const element of Array.from(body.children)) {
    if (SKIPPED.has(element.nodeName.toUpperCase())) continue;
    const text = elementText(element)
      .replace(/[ \t]+\n/g, "\n")
      .replace(/\n[ \t]+/g, "\n")
      .trim();
    if (text !== "") paragraphs.push(text);
  }
  return paragraphs.join("\n\n");
}
