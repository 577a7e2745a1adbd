import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import { useObservable } from "../../lib/useObservable";
import { useWorkspace } from "../../workspace/ui/context";
import { useShell } from "../shellContext";
import { DeskChecklist, ChecklistItemView } from "./DeskChecklist";
import { DeskGoal } from "./DeskGoal";
import { DeskNotes } from "./DeskNotes";
import { DeskStats } from "./DeskStats";
import { DeskStatus, StatusMark, useStatusLabels } from "./DeskStatus";
import { DeskSummary } from "./DeskSummary";
import { deskSubjectOf, goalTarget, openItems, openNotes, sharedStatus, summaryStateOf, type DeskView } from "./deskModel";
import { sumStats } from "../../workspace/content/goals";
import "./desk.css";

/**
 * The Editorial Desk: the index of what is known about the open document (or,
 * on the Brief tab, the project) and the views it opens. It starts at the
 * index, or at the goal view when the workspace asked for it.
 */
export function EditorialDesk({ startAtGoal = false, goalNodeId }: { startAtGoal?: boolean; goalNodeId?: string }) {
  const { t, i18n } = useLingui();
  const { store } = useWorkspace();
  const { view: shellView } = useShell();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project = projects.find((p) => p.id === selection.projectId);
  const subject = deskSubjectOf(project, selection);
  const [chosen, setView] = useState<DeskView>(startAtGoal ? { name: "goal" } : { name: "index" });
  const statusLabels = useStatusLabels();

  if (!project) {
    return (
      <p className="penwold-pane-note">
        <Trans>Create or select a project to begin.</Trans>
      </p>
    );
  }
  const several = subject.several.length > 1;
  // With several documents, views that need one fall back to the index.
  const view: DeskView = several && (chosen.name === "notes" || chosen.name === "goal" || chosen.name === "summary") ? { name: "index" } : chosen;
  const back = (to: DeskView, label: string) => (
    <button type="button" className="penwold-desk-back" onClick={() => setView(to)}>
      <span aria-hidden="true">‹ </span>
      {label}
    </button>
  );
  const home = subject.onBrief ? t`Project Brief` : t`Editorial Desk`;

  if (view.name !== "index") {
    const target = view.name === "goal" ? goalTarget(subject, goalNodeId) : null;
    return (
      <div className="penwold-desk-view" data-desk-view={view.name}>
        {view.name === "checklist-item" ? back({ name: "checklist" }, t`Checklist`) : back({ name: "index" }, home)}
        {view.name === "document" && <DeskStatus subject={subject} />}
        {view.name === "checklist" && <DeskChecklist subject={subject} onOpenItem={(itemId) => setView({ name: "checklist-item", itemId })} />}
        {view.name === "checklist-item" && <ChecklistItemView subject={subject} itemId={view.itemId} onGone={() => setView({ name: "checklist" })} />}
        {view.name === "stats" && <DeskStats subject={subject} selectedText={shellView.selectedText} />}
        {view.name === "goal" && <DeskGoal project={project} target={target} onBrief={subject.onBrief} />}
        {view.name === "summary" && <DeskSummary project={project} document={subject.document} />}
        {view.name === "notes" && <DeskNotes project={project} document={subject.document} />}
      </div>
    );
  }

  const open = openItems(project).length;
  const notes = openNotes(subject);
  const summaryState = summaryStateOf(subject);
  const statsNodes = several ? subject.several : subject.document ? [subject.document] : [];
  const stats = sumStats(statsNodes.map((n) => n.stats));
  const goal = goalTarget(subject, undefined)?.goal;
  const status = several ? sharedStatus(subject.several) : (subject.document?.status ?? null);

  const row = (name: DeskView["name"], title: string, detail: React.ReactNode, disabled = false) => (
    <li key={name}>
      <button type="button" className="penwold-desk-row" data-desk-row={name} disabled={disabled} onClick={() => setView({ name } as DeskView)}>
        <span className="penwold-desk-row-title">{title}</span>
        <span className="penwold-desk-row-detail">{detail}</span>
      </button>
    </li>
  );

  return (
    <div className="penwold-desk-view" data-desk-view="index">
      <h3 className="penwold-desk-heading">
        <Trans>Editorial Desk</Trans>
      </h3>
      <ul className="penwold-desk-index">
        {!subject.onBrief &&
          row(
            "document",
            t`Status`,
            status ? (
              <>
                <StatusMark status={status} /> {statusLabels[status]}
              </>
            ) : several ? (
              t`Mixed`
            ) : (
              "—"
            ),
          )}
        {row("checklist", t`Checklist`, open > 0 ? t`${open} open` : "—")}
        {several ? row("notes", t`Notes`, t`Select one document to view notes`, true) : row("notes", t`Notes`, notes > 0 ? t`${notes} open` : "—")}
        {(subject.document || several) &&
          row(
            "stats",
            t`Stats`,
            <span className="penwold-desk-figures">
              <span>
                <strong>{i18n.number(stats.words)}</strong> <Trans>words</Trans>
              </span>
              <span>
                <strong>{i18n.number(stats.chars)}</strong> <Trans>characters</Trans>
              </span>
            </span>,
          )}
        {several
          ? row("summary", t`Summary`, t`Select one document to see its summary`, true)
          : (subject.document || subject.onBrief) && row("summary", t`Summary`, summaryState === "outdated" ? t`Outdated` : summaryState === "saved" ? t`Saved` : t`Not scanned`)}
        {several
          ? row("goal", t`Goal`, t`Select one document to edit its goal`, true)
          : (subject.document || subject.onBrief) && row("goal", t`Goal`, goal ? t`Active target` : <span className="penwold-desk-accent">{t`Set a target`}</span>)}
      </ul>
    </div>
  );
}
