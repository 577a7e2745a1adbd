// Counting a text's characters the way a writer sees them: grapheme clusters
// without line ends, and the statistics table every document keeps (the
// service counts the same table). Counts run on the system's regional
// settings, not the interface language.

export interface TextStats {
  chars: number;
  charsNoSpaces: number;
  words: number;
  sentences: number;
  paragraphs: number;
  lines: number;
}

export type SegmenterLike = { segment(text: string): Iterable<{ segment: string; isWordLike?: boolean }> };
type SegmenterCtor = new (locale?: string | string[], options?: { granularity: "grapheme" | "word" }) => SegmenterLike;

function segmenterCtor(): SegmenterCtor | null {
  const ctor = (Intl as unknown as { Segmenter?: SegmenterCtor }).Segmenter;
  return typeof ctor === "function" ? ctor : null;
}

let graphemes: SegmenterLike | null | undefined;
let words: SegmenterLike | null | undefined;

/** The locale's grapheme segmenter, or null where the engine has none. */
export function graphemeSegmenter(): SegmenterLike | null {
  if (graphemes === undefined) {
    const Ctor = segmenterCtor();
    graphemes = Ctor ? new Ctor(undefined, { granularity: "grapheme" }) : null;
  }
  return graphemes;
}

/** The locale's word segmenter, or null where the engine has none. */
export function wordSegmenter(): SegmenterLike | null {
  if (words === undefined) {
    const Ctor = segmenterCtor();
    words = Ctor ? new Ctor(undefined, { granularity: "word" }) : null;
  }
  return words;
}

// The engines' segmenters slow down far faster than the text grows (a
// 100,000-character string takes seconds), so texts are segmented line by
// line: a line feed always ends a word, and line ends are not characters.
// Lines longer than this are cut further, always just before a space, so a
// cut never falls inside a cluster; a long run without spaces stays whole.
const PIECE = 2000;

/** A text's lines without their line ends, long ones cut before a space. */
export function textPieces(text: string): string[] {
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

// Code points that always stand as a grapheme cluster of their own once line
// ends are gone: everything below the combining marks, and the general
// punctuation writers type (dashes, curly quotes, the ellipsis) short of the
// joiners and marks around them. Text made only of these needs no segmenter.
const SINGLE_CLUSTER_TEXT = /^[\u0000-\u02FF\u2010-\u2027\u2030-\u205F]*$/;

/** Grapheme clusters of a text that holds no line ends; code points without a segmenter. */
export function clusters(text: string, segmenter: SegmenterLike | null = graphemeSegmenter()): number {
  if (SINGLE_CLUSTER_TEXT.test(text)) return text.length;
  if (!segmenter) return [...text].length;
  let count = 0;
  for (const _ of segmenter.segment(text)) count += 1;
  return count;
}

/** User-perceived characters without carriage returns and line feeds. */
export function countChars(text: string, segmenter: SegmenterLike | null = graphemeSegmenter()): number {
  let count = 0;
  for (const piece of textPieces(text)) count += clusters(piece, segmenter);
  return count;
}

const isBlank = (text: string) => text.trim() === "";

/** The statistics table of a text. */
export function textStats(text: string): TextStats {
  const chars = countChars(text);
  const charsNoSpaces = text.replace(/\s/g, "").length;
  if (isBlank(text)) return { chars, charsNoSpaces, words: 0, sentences: 0, paragraphs: 0, lines: 0 };
  return {
    chars,
    charsNoSpaces,
    words: text.trim().split(/\s+/).length,
    sentences: text.match(/[.!?…]+/g)?.length ?? 0,
    paragraphs: text.split(/\n{2,}/).filter((piece) => !isBlank(piece)).length,
    lines: text.split("\n").filter((line) => !isBlank(line)).length,
  };
}
