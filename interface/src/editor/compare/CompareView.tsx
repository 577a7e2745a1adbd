// Two texts of the open document compared: side by side or inline, words
// added and removed marked inside changed paragraphs, moves and formatting
// changes named, long unchanged stretches folded, and stepping from change to
// change with the buttons or the keys (N / P, Alt + Down / Alt + Up; Escape closes).

import { plural } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { Fragment, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { versionName, versionTime } from "../versions/versionLabels";
import type { VersionComparison } from "../versions/versionsController";
import type { Change, WordPart } from "./versionDiff";
import { readCompareLayout, writeCompareLayout, type CompareLayout } from "./compareLayout";
import "./compare.css";

export interface CompareViewProps {
  comparison: VersionComparison;
  onClose(): void;
  onRestore(): void;
}

/** Unchanged paragraphs kept in view on each side of a change. */
const CONTEXT = 1;
/** A stretch of unchanged paragraphs longer than this is folded. */
const FOLD_AT = 2 * CONTEXT + 1;

type Row = { type: "change"; change: Change; step: number | null } | { type: "fold"; id: number; count: number };

/** The rows shown: every change, with unchanged stretches folded except those the writer opened. */
function rowsOf(changes: readonly Change[], opened: ReadonlySet<number>): Row[] {
  const rows: Row[] = [];
  let step = 0;
  let i = 0;
  while (i < changes.length) {
    if (changes[i]!.kind !== "same") {
      rows.push({ type: "change", change: changes[i]!, step: step++ });
      i += 1;
      continue;
    }
    let end = i;
    while (end < changes.length && changes[end]!.kind === "same") end += 1;
    const keepBefore = i === 0 ? 0 : CONTEXT;
    const keepAfter = end === changes.length ? 0 : CONTEXT;
    const length = end - i;
    if (length <= FOLD_AT || opened.has(i) || length - keepBefore - keepAfter < 2) {
      for (let k = i; k < end; k += 1) rows.push({ type: "change", change: changes[k]!, step: null });
    } else {
      for (let k = i; k < i + keepBefore; k += 1) rows.push({ type: "change", change: changes[k]!, step: null });
      rows.push({ type: "fold", id: i, count: length - keepBefore - keepAfter });
      for (let k = end - keepAfter; k < end; k += 1) rows.push({ type: "change", change: changes[k]!, step: null });
    }
    i = end;
  }
  return rows;
}

function words(parts: readonly WordPart[], keep: "insert" | "delete" | "both"): ReactNode[] {
  return parts.map((part, index) => {
    if (part.op === "same") return <Fragment key={index}>{part.text}</Fragment>;
    if (part.op === "insert") return keep === "delete" ? null : <ins key={index}>{part.text}</ins>;
    return keep === "insert" ? null : <del key={index}>{part.text}</del>;
  });
}

function isTyping(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

export function CompareView({ comparison, onClose, onRestore }: CompareViewProps) {
  const { t } = useLingui();
  const [layout, setLayout] = useState<CompareLayout>(() => readCompareLayout());
  const [opened, setOpened] = useState<ReadonlySet<number>>(() => new Set());
  const [active, setActive] = useState(-1);
  const body = useRef<HTMLDivElement>(null);
  const { result } = comparison;
  const rows = useMemo(() => (result ? rowsOf(result.changes, opened) : []), [result, opened]);
  const total = result?.summary.paragraphsChanged ?? 0;

  const live = useRef({ total, onClose });
  live.current = { total, onClose };
  useEffect(() => {
    const step = (by: 1 | -1) => setActive((was) => (live.current.total === 0 ? -1 : was < 0 ? (by === 1 ? 0 : live.current.total - 1) : (was + by + live.current.total) % live.current.total));
    const onKey = (event: KeyboardEvent) => {
      if (document.querySelector(".penwold-dialog-backdrop")) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        live.current.onClose();
        return;
      }
      const typing = isTyping(event.target);
      const next = (event.altKey && event.key === "ArrowDown") || (!typing && !event.metaKey && !event.ctrlKey && !event.altKey && event.key.toLowerCase() === "n");
      const previous = (event.altKey && event.key === "ArrowUp") || (!typing && !event.metaKey && !event.ctrlKey && !event.altKey && event.key.toLowerCase() === "p");
      if (!next && !previous) return;
      event.preventDefault();
      step(next ? 1 : -1);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  const step = (by: 1 | -1) => setActive((was) => (total === 0 ? -1 : was < 0 ? (by === 1 ? 0 : total - 1) : (was + by + total) % total));

  useEffect(() => {
    if (active < 0) return;
    const element = body.current?.querySelector<HTMLElement>(`[data-change-step="${active}"]`);
    element?.scrollIntoView?.({ block: "center", behavior: "smooth" });
  }, [active]);

  const chooseLayout = (next: CompareLayout) => {
    setLayout(next);
    writeCompareLayout(next);
  };

  const versionLabel = `${versionName(comparison.version)} · ${versionTime(comparison.version.createdAt)}`;
  const otherLabel = comparison.other ? `${versionName(comparison.other)} · ${versionTime(comparison.other.createdAt)}` : t`Current text`;
  const [beforeLabel, afterLabel] = comparison.versionSide === "before" ? [versionLabel, otherLabel] : [otherLabel, versionLabel];

  let summary = "";
  if (result) {
    const { wordsAdded, wordsRemoved, paragraphsChanged } = result.summary;
    summary =
      paragraphsChanged === 0
        ? t`No changes`
        : t`${plural(wordsAdded, { one: "# word added", other: "# words added" })}, ${plural(wordsRemoved, { one: "# removed", other: "# removed" })}, ${plural(paragraphsChanged, { one: "# paragraph changed", other: "# paragraphs changed" })}`;
  }

  const note = (change: Change): string | null => {
    if (change.kind === "move") return t`Moved from paragraph ${change.from}`;
    if (change.kind === "format") return t`Formatting changed`;
    return null;
  };
  const sides = (change: Change): [ReactNode, ReactNode] => {
    switch (change.kind) {
      case "same":
        return [change.before.text, change.after.text];
      case "insert":
        return [null, <ins key="i">{change.after.text}</ins>];
      case "delete":
        return [<del key="d">{change.before.text}</del>, null];
      case "change":
        return [words(change.words, "delete"), words(change.words, "insert")];
      case "format":
        return [change.before.text, change.after.text];
      case "move":
        return [null, change.after.text];
    }
  };
  const inline = (change: Change): ReactNode => {
    switch (change.kind) {
      case "change":
        return words(change.words, "both");
      case "delete":
        return <del>{change.before.text}</del>;
      case "insert":
        return <ins>{change.after.text}</ins>;
      default:
        return change.after.text;
    }
  };

  let content: ReactNode;
  if (comparison.failed) content = <p className="penwold-compare-empty">{t`Could not read the version`}</p>;
  else if (!result) content = <p className="penwold-compare-empty">{t`Comparing...`}</p>;
  else
    content = rows.map((row, index) => {
      if (row.type === "fold") {
        return (
          <button key={`fold-${row.id}`} type="button" className="penwold-compare-fold" onClick={() => setOpened((was) => new Set(was).add(row.id))}>
            {plural(row.count, { one: "Show # unchanged paragraph", other: "Show # unchanged paragraphs" })}
          </button>
        );
      }
      const { change } = row;
      const label = note(change);
      const className = `penwold-compare-row is-${change.kind}${row.step !== null && row.step === active ? " is-active" : ""}`;
      const stepAttr = row.step !== null ? { "data-change-step": row.step } : {};
      if (layout === "inline") {
        return (
          <div key={index} className={className} {...stepAttr}>
            {label && <span className="penwold-compare-label">{label}</span>}
            <p className="penwold-compare-text">{inline(change)}</p>
          </div>
        );
      }
      const [left, right] = sides(change);
      return (
        <div key={index} className={className} {...stepAttr}>
          <p className="penwold-compare-text penwold-compare-before">{left}</p>
          <p className="penwold-compare-text penwold-compare-after">
            {label && <span className="penwold-compare-label">{label}</span>}
            {right}
          </p>
        </div>
      );
    });

  const busy = !result || comparison.restoring;
  return (
    <section className="penwold-compare" role="dialog" aria-label={t`Compare versions`}>
      <header className="penwold-compare-head">
        <div className="penwold-compare-titles">
          <h2 className="penwold-compare-title">
            <Trans>Compare versions</Trans>
          </h2>
          <p className="penwold-compare-sides">
            <span className="penwold-compare-side-before">{beforeLabel}</span> → <span className="penwold-compare-side-after">{afterLabel}</span>
          </p>
          <p className="penwold-compare-summary" aria-live="polite">
            {summary}
          </p>
        </div>
        <button type="button" className="penwold-icon-button" aria-label={t`Close`} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="penwold-compare-tools">
        <div className="penwold-compare-layout" role="group" aria-label={t`Layout`}>
          <button type="button" className="penwold-button" aria-pressed={layout === "side-by-side"} onClick={() => chooseLayout("side-by-side")}>
            <Trans>Side by side</Trans>
          </button>
          <button type="button" className="penwold-button" aria-pressed={layout === "inline"} onClick={() => chooseLayout("inline")}>
            <Trans>Inline</Trans>
          </button>
        </div>
        <div className="penwold-compare-steps">
          <button type="button" className="penwold-button" disabled={total === 0} aria-keyshortcuts="P Alt+ArrowUp" onClick={() => step(-1)}>
            <Trans>Previous change</Trans>
          </button>
          <span className="penwold-compare-position">{total > 0 && active >= 0 ? t`Change ${active + 1} of ${total}` : ""}</span>
          <button type="button" className="penwold-button" disabled={total === 0} aria-keyshortcuts="N Alt+ArrowDown" onClick={() => step(1)}>
            <Trans>Next change</Trans>
          </button>
        </div>
        <button type="button" className="penwold-button penwold-button-primary" disabled={busy} onClick={onRestore}>
          <Trans>Restore version</Trans>
        </button>
      </div>
      <div className={`penwold-compare-body is-${layout}`} ref={body}>
        {layout === "side-by-side" && result && (
          <div className="penwold-compare-row penwold-compare-columns" aria-hidden="true">
            <span>{beforeLabel}</span>
            <span>{afterLabel}</span>
          </div>
        )}
        {content}
      </div>
    </section>
  );
}
