import type { PasteMode } from "../types";
import { htmlToPlainParagraphs } from "./htmlToPlainParagraphs";
import { normalizePastedText } from "./normalizePastedText";

/**
 * The Markdown a paste into the source view inserts. In "auto", plain text
 * without blank lines gives way to the paragraphs of the clipboard HTML when
 * there are any: the HTML knows where paragraphs end, the text may not.
 */
export function pastedTextToMarkdown(plainText: string, html: string | null | undefined, mode: PasteMode): string {
  const markdown = normalizePastedText(plainText, mode);
  if (mode === "auto" && html && !/\n[ \t]*\n/.test(plainText.replace(/\r\n?/g, "\n"))) {
    const paragraphs = htmlToPlainParagraphs(html);
    if (paragraphs !== "") return paragraphs;
  }
  return markdown;
}
