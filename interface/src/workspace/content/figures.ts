// The figures a node carries for its plain text, computed the way the service
// computes them, so the tree and the goals follow the writing after each save
// without a reload: `preview`, the seven `metrics` and the `stats` table.
// Lengths are UTF-16 code units where the service counts code units; `chars`
// counts user-perceived characters (grapheme clusters) without line ends.

import type { TextMetrics, TextStats } from "../records/types";

export interface NodeFigures {
  preview: string;
  metrics: TextMetrics;
  stats: TextStats;
}

type Segmenter = { segment(text: string): Iterable<unknown> };
let graphemes: Segmenter | null | undefined;

function graphemeSegmenter(): Segmenter | null {
  if (graphemes === undefined) {
    const Ctor = (Intl as unknown as { Segmenter?: new (locale?: string, options?: { granularity: "grapheme" }) => Segmenter }).Segmenter;
    graphemes = typeof Ctor === "function" ? new Ctor(undefined, { granularity: "grapheme" }) : null;
  }
  return graphemes;
}

// Text made only of these code points has one cluster per code unit.
const SIMPLE = /^[\u0000-\u02FF\u2010-\u2027\u2030-\u205F]*$/;
// Segmenters slow down far faster than the text grows, so long lines are cut.
const PIECE = 2000;

function clusters(line: string): number {
  if (SIMPLE.test(line)) return line.length;
  const segmenter = graphemeSegmenter();
  if (!segmenter) return [...line].length;
  let count = 0;
  for (let start = 0; start < line.length; ) {
    let end = Math.min(line.length, start + PIECE);
    // Never cut inside a cluster's obvious parts: move the cut to a space.
    if (end < line.length) {
      const space = line.lastIndexOf(" ", end);
      if (space > start) end = space;
    }
    for (const _ of segmenter.segment(line.slice(start, end))) count += 1;
    start = end;
  }
  return count;
}

const blank = (text: string) => text.trim() === "";

export function textStats(text: string): TextStats {
  const chars = text.split(/[\r\n]+/).reduce((sum, line) => sum + clusters(line), 0);
  const charsNoSpaces = text.replace(/\s/g, "").length;
  if (blank(text)) return { chars, charsNoSpaces, words: 0, sentences: 0, paragraphs: 0, lines: 0 };
  return {
    chars,
    charsNoSpaces,
    words: text.trim().split(/\s+/).length,
    sentences: text.match(/[.!?…]+/g)?.length ?? 0,
    paragraphs: text.split(/\n{2,}/).filter((piece) => !blank(piece)).length,
    lines: text.split("\n").filter((line) => !blank(line)).length,
  };
}

/** Pages for a word count: 0 without words, else at least 1, words / 250 to one decimal. */
export function pagesForWords(words: number): number {
  if (words <= 0) return 0;
  return Math.max(1, Math.round((words / 250) * 10) / 10);
}

export function textMetrics(text: string, stats: TextStats = textStats(text)): TextMetrics {
  return {
    characters: text.length,
    characters_without_spaces: stats.charsNoSpaces,
    words: stats.words,
    sentences: stats.sentences,
    paragraphs: stats.paragraphs,
    lines: stats.lines,
    pages: pagesForWords(stats.words),
  };
}

/** White space runs collapsed to one space, trimmed, the first 120 code units (a surrogate pair is never split). */
export function textPreview(text: string): string {
  const collapsed = text.replace(/\s+/g, " ").trim();
  let preview = collapsed.slice(0, 120);
  const last = preview.charCodeAt(preview.length - 1);
  if (collapsed.length > 120 && last >= 0xd800 && last <= 0xdbff) preview = preview.slice(0, -1);
  return preview;
}

export function figuresOf(text: string): NodeFigures {
  const stats = textStats(text);
  return { preview: textPreview(text), metrics: textMetrics(text, stats), stats };
}
