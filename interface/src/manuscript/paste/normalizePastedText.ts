import type { PasteMode } from "../types";
import { looksLikeMarkdown } from "./looksLikeMarkdown";

const BLANK_LINE = /\n[ \t]*\n/;
const SENTENCE_END = /[.!?…:;)"'»”’]$/;
/** The share of lines ending like a sentence from which "auto" keeps each line a paragraph. */
export const SENTENCE_LINE_SHARE = 0.6;

function nonEmptyLines(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

function asHardBreaks(text: string): string {
  return text
    .split(/\n[ \t]*\n+/)
    .map((chunk) => nonEmptyLines(chunk).join("  \n"))
    .filter((chunk) => chunk !== "")
    .join("\n\n");
}

/**
 * Pasted plain text as Markdown paragraphs. "paragraphs": every line is a
 * paragraph. "line-breaks": blank lines part paragraphs and the lines inside
 * are kept by hard breaks. "auto": Markdown stays as it is, text with blank
 * lines is read as "line-breaks", and lines without blank lines become
 * paragraphs when most end like sentences, or are unwrapped into one.
 */
export function normalizePastedText(text: string, mode: PasteMode): string {
  const normalized = text.replace(/\r\n?/g, "\n").trim();
  if (normalized === "") return text;
  if (mode === "paragraphs") return nonEmptyLines(normalized).join("\n\n");
  if (mode === "line-breaks") return asHardBreaks(normalized);
  if (looksLikeMarkdown(normalized)) return normalized;
  if (BLANK_LINE.test(normalized)) return asHardBreaks(normalized);
  const lines = nonEmptyLines(normalized);
  if (lines.length <= 1) return normalized;
  const sentences = lines.filter((line) => SENTENCE_END.test(line)).length;
  return sentences >= SENTENCE_LINE_SHARE * lines.length ? lines.join("\n\n") : lines.join(" ");
}
