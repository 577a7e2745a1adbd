// Goal progress and the derived statistics the Desk shows: the written value
// since the goal's baseline, the per cent done, reading times and the sums
// over several nodes. Counting itself stays in figures.ts.

import type { DocumentNode, MetricName, TextMetrics, TextStats, WritingGoal } from "../records/types";
import { pagesForWords } from "./figures";

export const METRIC_NAMES: readonly MetricName[] = ["characters", "characters_without_spaces", "words", "sentences", "paragraphs", "lines", "pages"];

const EMPTY_STATS: TextStats = { chars: 0, charsNoSpaces: 0, words: 0, sentences: 0, paragraphs: 0, lines: 0 };
const EMPTY_METRICS: TextMetrics = { characters: 0, characters_without_spaces: 0, words: 0, sentences: 0, paragraphs: 0, lines: 0, pages: 0 };

/** The figure of the goal's metric in a text's statistics. */
export function statsValue(metric: MetricName, stats: TextStats): number {
  switch (metric) {
    case "characters":
      return stats.chars;
    case "characters_without_spaces":
      return stats.charsNoSpaces;
    case "sentences":
      return stats.sentences;
    case "paragraphs":
      return stats.paragraphs;
    case "lines":
      return stats.lines;
    case "pages":
      return pagesForWords(stats.words);
    default:
      return stats.words;
  }
}

/** What was written since the baseline, never below 0. */
export function writtenValue(goal: Pick<WritingGoal, "baselineValue">, value: number): number {
  return Math.max(0, value - (goal.baselineValue ?? 0));
}

/** Whole per cent of the target, at most 100. */
export function goalProgress(goal: Pick<WritingGoal, "baselineValue" | "targetValue">, value: number): number {
  return Math.min(100, Math.round((writtenValue(goal, value) / Math.max(goal.targetValue, 1)) * 100));
}

export function sumStats(list: readonly (TextStats | undefined)[]): TextStats {
  return list.reduce<TextStats>(
    (sum, s) =>
      s
        ? {
            chars: sum.chars + s.chars,
            charsNoSpaces: sum.charsNoSpaces + s.charsNoSpaces,
            words: sum.words + s.words,
            sentences: sum.sentences + s.sentences,
            paragraphs: sum.paragraphs + s.paragraphs,
            lines: sum.lines + s.lines,
          }
        : sum,
    EMPTY_STATS,
  );
}

/** Metric records added up; pages come again from the summed words. */
export function sumMetrics(list: readonly (TextMetrics | undefined)[]): TextMetrics {
  const sum = list.reduce<TextMetrics>((acc, m) => {
    if (!m) return acc;
    const next = { ...acc };
    for (const name of METRIC_NAMES) next[name] = acc[name] + Number(m[name] ?? 0);
    return next;
  }, EMPTY_METRICS);
  return { ...sum, pages: pagesForWords(sum.words) };
}

/** The documents whose figures count for a project: not `material`, no root brief or sketch. */
export function countedDocuments(nodes: readonly DocumentNode[]): DocumentNode[] {
  return nodes.filter(
    (n) => n.nodeKind === "document" && n.status !== "material" && !n.deletedAt && !(n.parentId === null && (n.title === "Project Brief" || n.title === "Story Sketch")),
  );
}

/** "4 min 36 sec": whole minutes, then the rounded seconds unless 0; 60 seconds make a minute. */
export function readingTime(words: number, perMinute: number): string {
  const minutes = words / perMinute;
  let whole = Math.floor(minutes);
  let seconds = Math.round((minutes - whole) * 60);
  if (seconds === 60) {
    whole += 1;
    seconds = 0;
  }
  return seconds === 0 ? `${whole} min` : `${whole} min ${seconds} sec`;
}

/** Words per sentence to one decimal; 0 without sentences. */
export function wordsPerSentence(stats: TextStats): number {
  return stats.sentences > 0 ? Math.round((stats.words / stats.sentences) * 10) / 10 : 0;
}

/** A date (YYYY-MM-DD) of the writer's time zone for a moment. */
export function localDate(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** A YYYY-MM-DD date as a local date (not UTC midnight, which is the day before west of Greenwich). */
export function localDay(text: string): Date {
  const [y, m, d] = text.slice(0, 10).split("-").map(Number);
  return new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1);
}
