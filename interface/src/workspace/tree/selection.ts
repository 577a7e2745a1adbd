// The selection of the tree and the rules that move it: after a reload, on
// clicks with and without modifier keys, and after nodes went away.

import type { ProjectTab } from "../records/cardKinds";
import type { Project } from "../records/types";
import { isSelectableDocument, nodeById } from "./nodes";
import { firstDocument, readingDocuments } from "./readingOrder";

export type SelectionMode = "document" | "project";

export interface Selection {
  projectId: string | null;
  folderId: string | null;
  documentId: string | null;
  selectedIds: string[];
  anchorId: string | null;
  mode: SelectionMode;
  tab: ProjectTab;
}

export const EMPTY_SELECTION: Selection = {
  projectId: null,
  folderId: null,
  documentId: null,
  selectedIds: [],
  anchorId: null,
  mode: "document",
  tab: "brief",
};

/** What a caller asked for: a value to use, null to clear, undefined to keep or derive. */
export interface SelectRequest {
  documentId?: string | null;
  projectId?: string | null;
  folderId?: string | null;
}

function withDocument(selection: Selection, documentId: string | null, mode: SelectionMode): Selection {
  return { ...selection, documentId, selectedIds: documentId ? [documentId] : [], anchorId: documentId, mode };
}

function folderOf(project: Project, id: string | null | undefined): string | null {
  const node = nodeById(project, id);
  return node && node.nodeKind === "folder" ? node.id : null;
}

/**
 * The selection after a reload that returned fresh data. `single` is the one
 * project fetched when only one was; otherwise the whole list came back.
 */
export function selectAfterReload(
  projects: readonly Project[],
  current: Selection,
  want: SelectRequest,
  single: string | null,
  view: SelectionMode = "document",
): Selection {
  let project: Project | undefined;
  if (single !== null) project = projects.find((p) => p.id === single);
  else if (want.projectId !== undefined) project = want.projectId === null ? undefined : projects.find((p) => p.id === want.projectId);
  else project = projects.find((p) => p.id === current.projectId) ?? projects[0];
  if (!project) return { ...current, projectId: null, folderId: null, documentId: null, selectedIds: [], anchorId: null, mode: view };

  const folderId =
    want.folderId !== undefined ? (want.folderId === null ? null : want.folderId) : folderOf(project, current.folderId);

  let documentId: string | null;
  if (want.documentId !== undefined) {
    const node = nodeById(project, want.documentId);
    documentId = want.documentId !== null && isSelectableDocument(node) ? node.id : null;
  } else {
    const node = nodeById(project, current.documentId);
    if (isSelectableDocument(node)) documentId = node.id;
    else documentId = view === "project" ? null : (firstDocument(project, folderId)?.id ?? null);
  }
  return withDocument({ ...current, projectId: project.id, folderId }, documentId, view);
}

/** The selection after an offline reload: only the given arguments apply. */
export function selectOffline(current: Selection, want: SelectRequest): Selection {
  let next = { ...current };
  if (want.projectId !== undefined) next.projectId = want.projectId;
  if (want.folderId !== undefined) next.folderId = want.folderId;
  if (want.documentId !== undefined && want.documentId !== null) next = withDocument(next, want.documentId, "document");
  return next;
}

/** Selecting a project from the library: no folder, its first document, document mode. */
export function selectProject(current: Selection, project: Project): Selection {
  return withDocument({ ...current, projectId: project.id, folderId: null }, firstDocument(project, null)?.id ?? null, "document");
}

export function selectFolder(current: Selection, project: Project, folderId: string | null): Selection {
  return withDocument({ ...current, projectId: project.id, folderId }, firstDocument(project, folderId)?.id ?? null, "document");
}

/** Shift-click on a folder: toggle every selectable document of its subtree. */
export function toggleFolderDocuments(current: Selection, project: Project, folderId: string): Selection {
  const inFolder = readingDocuments(project, folderId).filter(isSelectableDocument).map((node) => node.id);
  const selected = new Set(current.selectedIds);
  const allIn = inFolder.length > 0 && inFolder.every((id) => selected.has(id));
  const selectedIds = allIn
    ? current.selectedIds.filter((id) => !inFolder.includes(id))
    : [...current.selectedIds, ...inFolder.filter((id) => !selected.has(id))];
  const first = selectedIds[0] ?? null;
  return { ...current, selectedIds, documentId: first, anchorId: first, mode: "document" };
}

export interface ClickModifiers {
  toggle: boolean;
  range: boolean;
}

/** A click on a document row of the documents column. */
export function clickDocument(current: Selection, project: Project, documentId: string, keys: ClickModifiers): Selection {
  if (keys.range) {
    const order = readingDocuments(project, current.folderId).map((node) => node.id);
    const from = current.anchorId === null ? -1 : order.indexOf(current.anchorId);
    const to = order.indexOf(documentId);
    if (from < 0 || to < 0) return { ...withDocument(current, documentId, "document"), anchorId: current.anchorId ?? documentId };
    const range = order.slice(Math.min(from, to), Math.max(from, to) + 1);
    return { ...current, selectedIds: range, documentId, mode: "document" };
  }
  if (keys.toggle) {
    if (current.selectedIds.includes(documentId)) {
      const selectedIds = current.selectedIds.filter((id) => id !== documentId);
      const documentId2 = current.documentId === documentId ? (selectedIds[0] ?? null) : current.documentId;
      return { ...current, selectedIds, documentId: documentId2, anchorId: documentId, mode: "document" };
    }
    return { ...current, selectedIds: [...current.selectedIds, documentId], documentId, anchorId: documentId, mode: "document" };
  }
  return withDocument(current, documentId, "document");
}

/** After nodes vanished: the first remaining node directly in the selected folder, or the top level. */
export function selectAfterRemoval(current: Selection, project: Project, removed: Set<string>): Selection {
  const folderGone = current.folderId !== null && removed.has(current.folderId);
  const documentGone = current.documentId !== null && removed.has(current.documentId);
  const selectedIds = current.selectedIds.filter((id) => !removed.has(id));
  if (!folderGone && !documentGone) return { ...current, selectedIds };
  const folderId = folderGone ? null : current.folderId;
  const next = readingDocuments(project, folderId).find((node) => !removed.has(node.id) && isSelectableDocument(node) && node.parentId === folderId);
  return withDocument({ ...current, folderId }, next?.id ?? null, "document");
}
