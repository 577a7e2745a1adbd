// Markdown and plain text become documents of headings and paragraphs, each
// block one unmarked text node; lists, quotes and code stay paragraph text.

import type { ManuscriptNode } from "../manuscript/types";
import { titleBase } from "./paths";

/** A converted file: the tree, its plain text and its title. */
export interface ImportedDocument {
  title: string;
  contentJson: ManuscriptNode;
  contentText: string;
}

const SAMPLE = 4096;

/** A zero byte, or more than 8 per cent control bytes, among the first 4096. */
export function isBinary(bytes: Uint8Array): boolean {
  const length = Math.min(bytes.length, SAMPLE);
  if (length === 0) return false;
  let control = 0;
  for (let i = 0; i < length; i += 1) {
    const byte = bytes[i]!;
    if (byte === 0) return true;
    if (byte < 7 || (byte >= 15 && byte <= 31)) control += 1;
  }
  return control / length > 0.08;
}

/** UTF-8 that fails on any invalid sequence; null when the bytes are not UTF-8. */
export function decodeUtf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

const MARKDOWN_SIGNS = [
  /^#{1,6}\s+\S/m,
  /^ {0,3}[-*+]\s+\S/m,
  /^ {0,3}\d+\.\s+\S/m,
  /\[[^\]\n]+\]\([^)\n]+\)/,
  /\*\*[^\n]+?\*\*|__[^\n]+?__/,
];

/** Whether a text without a Markdown extension reads as Markdown anyway. */
export function textLooksLikeMarkdown(text: string): boolean {
  return MARKDOWN_SIGNS.some((sign) => sign.test(text));
}

export function isMarkdownPath(path: string): boolean {
  return /\.(md|markdown|mdown|mkdn)$/i.test(path);
}

/** Removes the inline Markdown forms, keeping their text. */
export function stripInlineMarkdown(text: string): string {
  return text
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/`([^`]+)`/g, "$1")
    .replace(/(?<!\\)\*\*(.+?)(?<!\\)\*\*/g, "$1")
    .replace(/(?<!\\)__(.+?)(?<!\\)__/g, "$1")
    .replace(/(?<!\\)\*(.+?)(?<!\\)\*/g, "$1")
    .replace(/(?<!\\)_(.+?)(?<!\\)_/g, "$1")
    .replace(/(?<!\\)~~(.+?)(?<!\\)~~/g, "$1")
    .replace(/\\([\\`*_[\]{}()#+\-.!>])/g, "$1")
    .trim();
}

function normalizeText(text: string): string {
  return text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
}

export function paragraphBlock(text: string): ManuscriptNode {
  return { type: "paragraph", content: [{ type: "text", text }] };
}

export function headingBlock(level: number, text: string): ManuscriptNode {
  return { type: "heading", attrs: { level }, content: [{ type: "text", text }] };
}

/** Cuts a title longer than 90 characters to 87 and "...". */
export function shortenTitle(text: string): string {
  const collapsed = text.replace(/\s+/g, " ").trim();
  return collapsed.length > 90 ? `${collapsed.slice(0, 87).trim()}...` : collapsed;
}

/** The title made from the file name, for a document without text. */
export function fallbackTitle(path: string, extensions: RegExp = /\.(md|markdown|txt)$/i): string {
  const base = titleBase(path).replace(extensions, "").replace(/[-_]+/g, " ").trim();
  return base === "" ? "Imported document" : base;
}

/** The plain text of one block: text, hard breaks, note references, breaks and rules. */
export function blockPlainText(node: ManuscriptNode): string {
  switch (node.type) {
    case "text":
      return node.text ?? "";
    case "hardBreak":
      return "\n";
    case "footnoteReference":
      return ` [${String(node.attrs?.body ?? "")}]`;
    case "pageBreak":
      return "\n[Page break]\n";
    case "horizontalRule":
      return "\n---\n";
    default:
      return (node.content ?? []).map(blockPlainText).join("");
  }
}

/** Blocks' text, trailing white space of each line removed, empty ones dropped, joined by blank lines. */
export function joinBlockText(blocks: ManuscriptNode[]): string {
  return blocks
    .map((block) => blockPlainText(block).replace(/[ \t]+\n/g, "\n").trim())
    .filter((text) => text !== "")
    .join("\n\n");
}

function finish(blocks: ManuscriptNode[], path: string): ImportedDocument {
  const heading = blocks.find((block) => block.type === "heading");
  const source = heading ?? blocks.find((block) => blockPlainText(block).trim() !== "");
  const title = shortenTitle(source ? blockPlainText(source) : "") || fallbackTitle(path);
  return {
    title,
    contentJson: { type: "doc", content: blocks.length > 0 ? blocks : [{ type: "paragraph" }] },
    contentText: joinBlockText(blocks),
  };
}

/** Paragraphs at runs of two or more line feeds, each on one line. */
export function plainTextToDocument(text: string, path: string): ImportedDocument {
  const blocks = normalizeText(text)
    .split(/\n{2,}/)
    .map((piece) => piece.replace(/\s+/g, " ").trim())
    .filter((piece) => piece !== "")
    .map(paragraphBlock);
  return finish(blocks, path);
}

const HEADING_LINE = /^(#{1,6})\s+(.*?)(?:\s+#+)?\s*$/;

/** Headings and paragraphs read line by line, inline Markdown stripped. */
export function markdownToDocument(text: string, path: string): ImportedDocument {
  const blocks: ManuscriptNode[] = [];
  let lines: string[] = [];
  const endParagraph = () => {
    const joined = stripInlineMarkdown(lines.join(" "));
    if (joined !== "") blocks.push(paragraphBlock(joined));
    lines = [];
  };
  for (const raw of normalizeText(text).split("\n")) {
    const line = raw.trim();
    if (line === "") {
      endParagraph();
      continue;
    }
    const heading = HEADING_LINE.exec(line);
    if (heading) {
      endParagraph();
      const stripped = stripInlineMarkdown(heading[2]!);
      if (stripped !== "") blocks.push(headingBlock(heading[1]!.length, stripped));
      continue;
    }
    lines.push(line);
  }
  endParagraph();
  return finish(blocks, path);
}
