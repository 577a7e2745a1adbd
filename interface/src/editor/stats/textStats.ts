// The footer's word and character counts (word-like segments of the locale's
// word segmentation, and grapheme clusters), and the digit grouping of the
// figures. The characters and the statistics table come from `lib/text.ts`.

import { clusters, textPieces, wordSegmenter, type SegmenterLike } from "../../lib/text";

export { countChars, textStats, type SegmenterLike } from "../../lib/text";

const FALLBACK_WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;

function wordLike(text: string, segmenter: SegmenterLike | null): number {
  if (!segmenter) return text.match(FALLBACK_WORD)?.length ?? 0;
  let count = 0;
  for (const piece of segmenter.segment(text)) if (piece.isWordLike) count += 1;
  return count;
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
      for (const piece of textPieces(text.trim())) {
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

/** Words as the footer counts them: word-like segments of the trimmed text. */
export function countWords(text: string, segmenter: SegmenterLike | null = wordSegmenter()): number {
  let count = 0;
  for (const piece of textPieces(text.trim())) count += wordLike(piece, segmenter);
  return count;
}

/** The footer's two figures for a text (trimmed first). */
export function footerCounts(text: string): { words: number; chars: number } {
  return createTextCounter().count(text);
}

/** A whole number with the digit grouping of the system's regional settings. */
export function groupDigits(value: number): string {
  return new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 }).format(value);
}
