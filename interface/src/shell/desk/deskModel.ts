// What the Editorial Desk shows, as plain functions over the project: its
// subject (the brief, one document, several), the checklist's open and done
// items, the shared status of a selection, the goal target and its figures.

import { countedDocuments, sumStats } from "../../workspace/content/goals";
import type { ChecklistItem, DocumentNode, DocumentStatus, Project, TextStats, WritingGoal } from "../../workspace/records/types";
import { BRIEF_TITLES, nodeById, subtreeIds } from "../../workspace/tree/nodes";
import type { Selection } from "../../workspace/tree/selection";

export type DeskView =
  | { name: "index" }
  | { name: "document" }
  | { name: "summary" }
  | { name: "notes" }
  | { name: "checklist" }
  | { name: "checklist-item"; itemId: string }
  | { name: "stats" }
  | { name: "goal" };

export interface DeskSubject {
  project: Project | undefined;
  /** The project's Brief tab: the Desk is about the project. */
  onBrief: boolean;
  /** The open document (not on the Brief tab). */
  document: DocumentNode | undefined;
  /** The selected documents when there are several. */
  several: DocumentNode[];
}

export function deskSubjectOf(project: Project | undefined, selection: Selection): DeskSubject {
  const onBrief = selection.mode === "project" && selection.tab === "brief";
  const document = onBrief || selection.mode === "project" ? undefined : nodeById(project, selection.documentId);
  const several =
    !onBrief && selection.selectedIds.length > 1 ? selection.selectedIds.map((id) => nodeById(project, id)).filter((n): n is DocumentNode => !!n && n.nodeKind === "document") : [];
  return { project, onBrief, document, several: several.length > 1 ? several : [] };
}

export const isDone = (item: ChecklistItem) => item.state === "resolved" || item.state === "dismissed";

export function openItems(project: Project | undefined): ChecklistItem[] {
  return (project?.checklistItems ?? []).filter((item) => !isDone(item));
}

/** The open notes of a document, or of the brief's project on the Brief tab (annotations not resolved). */
export function openNotes(subject: DeskSubject): number {
  const document = subject.onBrief ? undefined : subject.document;
  const notes = subject.project?.annotations ?? [];
  const shown = subject.onBrief ? notes.filter((a) => a.documentId === subject.project?.documents.find((n) => n.parentId === null && BRIEF_TITLES.has(n.title))?.id) : notes.filter((a) => a.documentId === document?.id);
  return shown.filter((a) => a.state !== "resolved" && a.state !== "dismissed").length;
}

/** The Summary row: nothing without an intake (the last scan's record), "outdated" when the text changed since, else "saved". */
export function summaryStateOf(subject: DeskSubject): "none" | "outdated" | "saved" {
  const node = subject.onBrief ? subject.project?.documents.find((n) => n.parentId === null && BRIEF_TITLES.has(n.title)) : subject.document;
  if (!node || (node.intakes ?? []).length === 0) return "none";
  return node.scanState === "outdated" ? "outdated" : "saved";
}

/** The status several documents share, or null when they differ. */
export function sharedStatus(nodes: readonly DocumentNode[]): DocumentStatus | null {
  const first = nodes[0]?.status;
  return first && nodes.every((n) => n.status === first) ? first : null;
}

/** How an item names its document: "Project Brief" for the brief, its title, or null for a project-level item. */
export function itemDocumentName(item: ChecklistItem, project: Project | undefined): { brief: boolean; title: string } | null {
  const node = nodeById(project, item.documentId);
  const title = node?.title ?? item.document?.title;
  if (!item.documentId || title === undefined) return null;
  return { brief: BRIEF_TITLES.has(title), title };
}

export interface GoalTarget {
  kind: "project" | "folder" | "document";
  /** Null for the project. */
  nodeId: string | null;
  goal: WritingGoal | undefined;
  stats: TextStats;
}

const activeOf = (goals: readonly WritingGoal[] | undefined, scope: WritingGoal["scope"]) => (goals ?? []).find((g) => g.state === "active" && g.scope === scope);

/** The target the goal view edits and the statistics it measures on. */
export function goalTarget(subject: DeskSubject, requestedNodeId: string | undefined): GoalTarget | null {
  const { project } = subject;
  if (!project) return null;
  if (subject.onBrief) {
    return { kind: "project", nodeId: null, goal: activeOf(project.writingGoals, "project"), stats: projectStats(project) };
  }
  const requested = nodeById(project, requestedNodeId);
  const node = requested ?? subject.document;
  if (!node) return null;
  if (node.nodeKind === "folder") {
    const ids = subtreeIds(project, node.id);
    const docs = project.documents.filter((n) => ids.has(n.id) && n.nodeKind === "document" && n.status !== "material" && !(n.parentId === node.id && BRIEF_TITLES.has(n.title)));
    return { kind: "folder", nodeId: node.id, goal: activeOf(node.writingGoals, "document"), stats: sumStats(docs.map((d) => d.stats)) };
  }
  return { kind: "document", nodeId: node.id, goal: activeOf(node.writingGoals, "document"), stats: node.stats ?? sumStats([]) };
}

/** The project's totals: documents not in `material`, the root brief and sketch left out. */
export function projectStats(project: Project): TextStats {
  return sumStats(countedDocuments(project.documents).map((d) => d.stats));
}
