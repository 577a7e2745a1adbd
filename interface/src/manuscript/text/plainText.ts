import { collectFootnotes } from "../footnotes/footnotes";
import type { ManuscriptNode } from "../types";
import { manuscriptBlockText } from "./blockText";

/** The heading line of the footnote appendix of the plain text. */
export const FOOTNOTES_HEADING = "Footnotes:";

/**
 * The plain text (`contentText`) of a tree: its block text, followed by the
 * footnote appendix when the tree holds footnotes. Without `blockText` the
 * block text is computed from the tree.
 */
export function manuscriptPlainText(tree: ManuscriptNode, blockText?: string): string {
  const text = blockText ?? manuscriptBlockText(tree);
  const footnotes = collectFootnotes(tree);
  if (footnotes.length === 0) return text;
  const parts = [text.trimEnd(), FOOTNOTES_HEADING];
  footnotes.forEach((footnote, index) => parts.push(`[${index + 1}] ${footnote.body}`));
  return parts.filter((part) => part !== "").join("\n\n");
}
