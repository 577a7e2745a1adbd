// Navigation across the workspace that is more than a click in the tree:
// back to the project's documents, opening a document from elsewhere,
// revealing an excerpt, and the targets of goals. Plain functions over the
// workspace store; the shell adds the view state (sheets, Desk, reveal).

import type { RevealRequest } from "../editor/types";
import type { Project } from "../workspace/records/types";
import type { TreeOperations } from "../workspace/state/treeOperations";
import type { WorkspaceStore } from "../workspace/state/workspaceStore";
import { isBrief, isSelectableDocument, nodeById } from "../workspace/tree/nodes";
import { firstDocument, readingDocuments } from "../workspace/tree/readingOrder";
import type { Selection } from "../workspace/tree/selection";

export function projectHolding(projects: readonly Project[], documentId: string): Project | undefined {
  return projects.find((p) => nodeById(p, documentId) !== undefined);
}

/** "Project" (home): document mode with the current document, or the selected folder's first. */
export function goHome(selection: Selection, project: Project | undefined): Selection {
  if (!project) return { ...selection, mode: "document" };
  const current = nodeById(project, selection.documentId);
  const documentId = isSelectableDocument(current) ? current.id : (firstDocument(project, selection.folderId)?.id ?? null);
  return { ...selection, documentId, selectedIds: documentId ? [documentId] : [], anchorId: documentId, mode: "document" };
}

/** A document opened from elsewhere: its project, its parent folder (or the given one), the document, document mode. */
export function selectDocumentIn(selection: Selection, project: Project, documentId: string, folderId?: string | null): Selection {
  const node = nodeById(project, documentId);
  const parent = folderId !== undefined ? folderId : (node?.parentId ?? null);
  return {
    ...selection,
    projectId: project.id,
    folderId: parent,
    documentId,
    selectedIds: [documentId],
    anchorId: documentId,
    mode: "document",
  };
}

/** Opens a document from elsewhere; false when no project holds it. */
export function openDocument(store: WorkspaceStore, documentId: string, folderId?: string | null): boolean {
  const project = projectHolding(store.projects.get(), documentId);
  if (!project) return false;
  store.selection.set((s) => selectDocumentIn(s, project, documentId, folderId));
  return true;
}

export type RevealInput = Omit<RevealRequest, "documentId"> & { documentId: string; folderId?: string | null };

/**
 * Reveals an excerpt: selects the document (the brief opens its tab instead)
 * and answers the request the editor is handed, or null when no project
 * holds the document.
 */
export function revealExcerpt(store: WorkspaceStore, ops: TreeOperations, input: RevealInput): RevealRequest | null {
  const project = projectHolding(store.projects.get(), input.documentId);
  if (!project) return null;
  const node = nodeById(project, input.documentId);
  const { folderId, ...request } = input;
  if (node && isBrief(node)) {
    store.selection.set((s) => ({ ...s, projectId: project.id }));
    void ops.openTab("brief");
  } else {
    store.selection.set((s) => selectDocumentIn(s, project, input.documentId, folderId));
  }
  return request;
}

/** A project goal: the project, no folder, the brief tab. */
export function selectForProjectGoal(selection: Selection, project: Project): Selection {
  return { ...selection, projectId: project.id, folderId: null, documentId: null, selectedIds: [], anchorId: null, mode: "project", tab: "brief" };
}

/** A folder goal keeps the current document when it lies inside the folder, else takes the folder's first. */
export function selectForFolderGoal(selection: Selection, project: Project, folderId: string): Selection {
  const inside = readingDocuments(project, folderId).some((node) => node.id === selection.documentId);
  const documentId = inside ? selection.documentId : (firstDocument(project, folderId)?.id ?? null);
  return { ...selection, projectId: project.id, folderId, documentId, selectedIds: documentId ? [documentId] : [], anchorId: documentId, mode: "document" };
}

/** What the Desk shows: it remounts whenever this changes. */
export function deskSubject(selection: Selection): string {
  return `${selection.mode}:${selection.documentId ?? `project:${selection.projectId ?? ""}`}`;
}
