import type Token from "markdown-it/lib/token.mjs";
import { manuscriptMarkdownIt } from "./markdownParser";

/**
 * Where fenced and indented code blocks lie in Markdown, at any depth (inside
 * quotes and list items too). The reader's whole-text passes (note comments,
 * page-break lines, footnote definitions, blank-line collapse) and the
 * writer's note placement leave these lines alone: inside code, nothing is
 * read but code.
 */

/** Text that may hold a code block: a fence, or a line indented by four spaces or a tab (after quote markers). */
const MAY_HOLD_CODE = /```|~~~|^[ \t>]*(?: {4}|\t)/m;

/** Line ranges [from, to) of the code blocks, in order; empty when there are none. */
function codeLineRanges(markdown: string): Array<[number, number]> {
  if (!MAY_HOLD_CODE.test(markdown)) return [];
  const md = manuscriptMarkdownIt();
  const tokens: Token[] = [];
  md.block.parse(markdown, md, {}, tokens);
  const ranges: Array<[number, number]> = [];
  for (const token of tokens) {
    if ((token.type === "fence" || token.type === "code_block") && token.map) ranges.push([token.map[0], token.map[1]]);
  }
  return ranges;
}

/** Offsets of the start of every line. */
function lineStarts(markdown: string): number[] {
  const starts = [0];
  for (let at = markdown.indexOf("\n"); at >= 0; at = markdown.indexOf("\n", at + 1)) starts.push(at + 1);
  return starts;
}

/**
 * The character spans [from, to] of the code blocks: from the start of the
 * first line to the end of the last (its line feed not included).
 */
export function codeBlockSpans(markdown: string): Array<[number, number]> {
  const ranges = codeLineRanges(markdown);
  if (ranges.length === 0) return [];
  const starts = lineStarts(markdown);
  return ranges.map(([from, to]) => [starts[from]!, to < starts.length ? starts[to]! - 1 : markdown.length]);
}

export interface MarkdownSegment {
  /** Whole lines, without the line feed that ends the last one. */
  text: string;
  code: boolean;
}

/** The Markdown cut into runs of whole lines, code blocks apart; joined by line feeds they give the text back. */
export function splitAtCodeBlocks(markdown: string): MarkdownSegment[] {
  const ranges = codeLineRanges(markdown);
  if (ranges.length === 0) return [{ text: markdown, code: false }];
  const lines = markdown.split("\n");
  const segments: MarkdownSegment[] = [];
  let line = 0;
  for (const [from, to] of ranges) {
    if (from > line) segments.push({ text: lines.slice(line, from).join("\n"), code: false });
    segments.push({ text: lines.slice(from, to).join("\n"), code: true });
    line = to;
  }
  if (line < lines.length) segments.push({ text: lines.slice(line).join("\n"), code: false });
  return segments;
}
