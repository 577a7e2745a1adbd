// The figures a node carries for its plain text, computed the way the service
// computes them, so the tree and the goals follow the writing after each save
// without a reload: `preview`, the seven `metrics` and the `stats` table.
// Lengths are UTF-16 code units where the service counts code units; `chars`
// counts user-perceived characters (grapheme clusters) without line ends.

import { textStats } from "../../lib/text";
import type { TextMetrics, TextStats } from "../records/types";

export interface NodeFigures {
  preview: string;
  metrics: TextMetrics;
  stats: TextStats;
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
