import { Trans, useLingui } from "@lingui/react/macro";
import { plural } from "@lingui/core/macro";
import { useEffect, useState } from "react";
import { readingTime, sumStats, wordsPerSentence } from "../../workspace/content/goals";
import { textStats } from "../../lib/text";
import { pagesForWords } from "../../workspace/content/figures";
import type { WritingHistory } from "../../workspace/client/deskApi";
import type { TextStats } from "../../workspace/records/types";
import { useShell } from "../shellContext";
import { projectStats, type DeskSubject } from "./deskModel";
import { calendarWeeks, HISTORY_DAYS } from "./history";

/** The Stats view: the counters and reading times of the document (or the project's totals on the brief), and the writing history. */
export function DeskStats({ subject, selectedText }: { subject: DeskSubject; selectedText: string }) {
  const { t, i18n } = useLingui();
  const project = subject.project;
  const nodes = subject.several.length > 1 ? subject.several : subject.document ? [subject.document] : [];
  if (!project || (!subject.onBrief && nodes.length === 0)) {
    return (
      <p className="penwold-pane-note">
        <Trans>Select a document to view its stats.</Trans>
      </p>
    );
  }
  const total: TextStats = subject.onBrief ? projectStats(project) : sumStats(nodes.map((n) => n.stats));
  const selection = selectedText.trim() && !subject.onBrief ? textStats(selectedText) : null;
  const n = (value: number) => i18n.number(value);
  const counter: [string, (s: TextStats) => number][] = [
    [t`Characters`, (s) => s.chars],
    [t`Without spaces`, (s) => s.charsNoSpaces],
    [t`Words`, (s) => s.words],
    [t`Sentences`, (s) => s.sentences],
    [t`Words / Sentence`, wordsPerSentence],
    [t`Paragraphs`, (s) => s.paragraphs],
    [t`Lines`, (s) => s.lines],
    [t`Pages (~250 w)`, (s) => pagesForWords(s.words)],
  ];
  const timed = selection ?? total;
  const times: [string, number][] = [
    [t`Slow`, 100],
    [t`Average`, 200],
    [t`Fast`, 300],
    [t`Aloud`, 130],
  ];
  return (
    <section className="penwold-desk-section penwold-desk-stats">
      <h3 className="penwold-desk-heading">
        <Trans>Counter</Trans>
      </h3>
      <dl className="penwold-desk-table">
        {counter.map(([label, figure]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{selection ? `${n(figure(selection))} / ${n(figure(total))}` : n(figure(total))}</dd>
          </div>
        ))}
      </dl>
      <h3 className="penwold-desk-heading">{selection ? `${t`Reading time`} ${t`selection`}` : t`Reading time`}</h3>
      <dl className="penwold-desk-table">
        {times.map(([label, rate]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{readingTime(timed.words, rate)}</dd>
          </div>
        ))}
      </dl>
      <WritingHistoryView projectId={project.id} />
    </section>
  );
}

/** The last twelve weeks of writing as a calendar, with the current and the longest streak. */
function WritingHistoryView({ projectId }: { projectId: string }) {
  const { t, i18n } = useLingui();
  const { api, log } = useShell();
  const [history, setHistory] = useState<WritingHistory | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    const offset = -new Date().getTimezoneOffset();
    api.writingHistory(projectId, HISTORY_DAYS, offset).then(
      (reply) => live && setHistory(reply),
      (error: unknown) => {
        log("Could not load the writing history", error);
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [api, log, projectId]);

  if (failed)
    return (
      <p className="penwold-pane-note">
        <Trans>The writing history could not be loaded.</Trans>
      </p>
    );
  if (!history) return null;
  const weeks = calendarWeeks(history.days);
  const streak = history.currentStreak;
  const longest = history.longestStreak;
  return (
    <div className="penwold-history" aria-label={t`Writing history`}>
      <h3 className="penwold-desk-heading">
        <Trans>Writing history</Trans>
      </h3>
      <div className="penwold-history-grid" role="grid" aria-label={t`Words written in the last 12 weeks`}>
        {weeks.map((week, w) => (
          <div key={w} role="row" className="penwold-history-week">
            {week.map((day, d) =>
              day ? (
                <span
                  key={day.date}
                  role="gridcell"
                  className="penwold-history-day"
                  data-level={day.level}
                  data-date={day.date}
                  title={t`${i18n.number(Math.max(0, day.words))} words on ${day.date}`}
                />
              ) : (
                <span key={`empty-${d}`} role="gridcell" className="penwold-history-day is-blank" />
              ),
            )}
          </div>
        ))}
      </div>
      <p className="penwold-history-streaks">
        <span data-streak="current">{plural(streak, { one: "Current streak: # day", other: "Current streak: # days" })}</span>
        <span data-streak="longest">{plural(longest, { one: "Longest streak: # day", other: "Longest streak: # days" })}</span>
      </p>
    </div>
  );
}
