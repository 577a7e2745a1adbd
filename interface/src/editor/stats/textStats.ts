// Counting rules for a text: the statistics table every document keeps, and
// the footer's word and character counts (word-like segments of the locale's
// word segmentation). Counts run on the system's regional settings, not the
// interface language.

import type { TextStats } from "../../workspace/records/types";

export type SegmenterLike = { segment(text: string): Iterable<{ segment: string; isWordLike?: boolean }> };
type SegmenterCtor = new (locale?: string | string[], options?: { granularity: "grapheme" | "word" }) => SegmenterLike;

function segmenterCtor(): SegmenterCtor | null {
  const ctor = (Intl as unknown as { Segmenter?: SegmenterCtor }).Segmenter;
  return typeof ctor === "function" ? ctor : null;
}

let graphemes: SegmenterLike | null | undefined;
let words: SegmenterLike | null | undefined;

function graphemeSegmenter(): SegmenterLike | null {
  if (graphemes === undefined) {
    const Ctor = segmenterCtor();
    graphemes = Ctor ? new Ctor(undefined, { granularity: "grapheme" }) : null;
  }
  return graphemes;
}

function wordSegmenter(): SegmenterLike | null {
  if (words === undefined) {
    const Ctor = segmenterCtor();
    words = Ctor ? new Ctor(undefined, { granularity: "word" }) : null;
  }
  return words;
}

// Code points that always stand as a grapheme cluster of their own once line
// ends are gone: everything below the combining marks, and the general
// punctuation writers type (dashes, curly quotes, the ellipsis) short of the
// joiners and marks around them. Text made only of these needs no segmenter.
const SINGLE_CLUSTER_TEXT = /^[\u0000-\u02FF\u2010-\u2027\u2030-\u205F]*$/;

/** Grapheme clusters of a text that holds no line ends. */
function clusters(text: string): number {
  if (SINGLE_CLUSTER_TEXT.test(text)) return text.length;
  const segmenter = graphemeSegmenter();
  if (!segmenter) return text.length;
  let count = 0;
  for (const _ of segmenter.segment(text)) count += 1;
  return count;
}

const FALLBACK_WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;

function wordLike(text: string, segmenter: SegmenterLike | null): number {
  if (!segmenter) return text.match(FALLBACK_WORD)?.length ?? 0;
  let count = 0;
  for (const piece of segmenter.segment(text)) if (piece.isWordLike) count += 1;
  return count;
}

// The engines' segmenters slow down far faster than the text grows (a
// 100,000-character string takes seconds), so texts are segmented line by
// line: a line feed always ends a word, and line ends are not characters.
// Lines longer than this are cut further at a space.
const PIECE = 2000;

function pieces(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.length <= PIECE) {
      out.push(line);
      continue;
    }
    let start = 0;
    while (line.length - start > PIECE) {
      let cut = line.lastIndexOf(" ", start + PIECE);
      if (cut <= start) cut = line.indexOf(" ", start + PIECE);
      if (cut < 0) break;
      out.push(line.slice(start, cut));
      start = cut;
    }
    out.push(line.slice(start));
  }
  return out;
}

export interface TextCounter {
  /** The footer's figures for a text: word-like segments and `chars`, of the trimmed text. */
  count(text: string): { words: number; chars: number };
}

/**
 * A counter that remembers its pieces' figures from one call to the next, so
 * recounting a long chapter after a keystroke segments only the changed line.
 */
export function createTextCounter(segmenter: SegmenterLike | null = wordSegmenter()): TextCounter {
  let memo = new Map<string, { words: number; chars: number }>();
  return {
    count(text) {
      const next = new Map<string, { words: number; chars: number }>();
      let words = 0;
      let chars = 0;
      for (const piece of pieces(text.trim())) {
        let figures = next.get(piece) ?? memo.get(piece);
        if (!figures) figures = { words: wordLike(piece, segmenter), chars: clusters(piece) };
        next.set(piece, figures);
        words += figures.words;
        chars += figures.chars;
      }
      memo = next;
      return { words, chars };
    },
  };
}

/** User-perceived characters without carriage returns and line feeds. */
export function countChars(text: string): number {
  let count = 0;
  for (const piece of pieces(text)) count += clusters(piece);
  return count;
}

/** Words as the footer counts them: word-like segments of the trimmed text. */
export function countWords(text: string, segmenter: SegmenterLike | null = wordSegmenter()): number {
  let count = 0;
  for (const piece of pieces(text.trim())) count += wordLike(piece, segmenter);
  return count;
}

/** The footer's two figures for a text (trimmed first). */
export function footerCounts(text: string): { words: number; chars: number } {
  return createTextCounter().count(text);
}

const isBlank = (text: string) => text.trim() === "";

/** The statistics table of a text. */
export function textStats(text: string): TextStats {
  if (isBlank(text)) return { chars: countChars(text), charsNoSpaces: text.replace(/\s/g, "").length, words: 0, sentences: 0, paragraphs: 0, lines: 0 };
  return {
    chars: countChars(text),
    charsNoSpaces: text.replace(/\s/g, "").length,
    words: text.trim().split(/\s+/).length,
    sentences: text.match(/[.!?…]+/g)?.length ?? 0,
    paragraphs: text.split(/\n{2,}/).filter((piece) => !isBlank(piece)).length,
    lines: text.split("\n").filter((line) => !isBlank(line)).length,
  };
}

/** A whole number with the digit grouping of the system's regional settings. */
export function groupDigits(value: number): string {
  return new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 }).format(value);
}
