// The last selection, kept in local storage so the writer comes back to the
// same project, folder, document, mode and tab.

import type { ProjectTab } from "../workspace/records/cardKinds";
import type { Project } from "../workspace/records/types";
import { isSelectableDocument, nodeById } from "../workspace/tree/nodes";
import { firstDocument } from "../workspace/tree/readingOrder";
import { EMPTY_SELECTION, type Selection, type SelectionMode } from "../workspace/tree/selection";
import { isRecord, readJson, writeItem, type KeyValueStorage } from "./prefs/storage";

export const SELECTION_KEY = "penwold.workspace.selection.v1";
export const PROJECT_TABS: readonly ProjectTab[] = ["brief", "characters", "locations", "periods", "story-bible", "bibliography"];

export interface StoredSelection {
  projectId: string | null;
  documentId: string | null;
  folderId: string | null;
  selectionMode: string | null;
  projectTab: string | null;
}

const textOrNull = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

export function readStoredSelection(storage: KeyValueStorage | null): StoredSelection | null {
  const raw = readJson(storage, SELECTION_KEY);
  if (!isRecord(raw)) return null;
  return {
    projectId: textOrNull(raw.projectId),
    documentId: textOrNull(raw.documentId),
    folderId: textOrNull(raw.folderId),
    selectionMode: textOrNull(raw.selectionMode),
    projectTab: textOrNull(raw.projectTab),
  };
}

export function storedSelectionOf(selection: Selection): StoredSelection {
  return {
    projectId: selection.projectId,
    documentId: selection.documentId,
    folderId: selection.folderId,
    selectionMode: selection.mode,
    projectTab: selection.tab,
  };
}

export function writeStoredSelection(storage: KeyValueStorage | null, selection: Selection): void {
  writeItem(storage, SELECTION_KEY, JSON.stringify(storedSelectionOf(selection)));
}

/** The selection to start from, given the projects and what was stored (or nothing). */
export function restoreSelection(projects: readonly Project[], stored: StoredSelection | null): Selection {
  const want = stored ?? { projectId: null, documentId: null, folderId: null, selectionMode: null, projectTab: null };
  const tab = PROJECT_TABS.find((each) => each === want.projectTab) ?? "brief";
  const stillThere = projects.find((p) => p.id === want.projectId);
  const project = stillThere ?? projects[0];
  if (!project) return { ...EMPTY_SELECTION, tab, mode: "project" };

  // The stored folder and document only count inside the stored project.
  const folder = stillThere ? nodeById(project, want.folderId) : undefined;
  const folderId = folder && folder.nodeKind === "folder" ? folder.id : null;
  const storedDocument = stillThere ? nodeById(project, want.documentId) : undefined;
  const document = isSelectableDocument(storedDocument) ? storedDocument : (firstDocument(project, folderId) ?? firstSelectable(project));
  const documentId = document?.id ?? null;
  const mode: SelectionMode = want.selectionMode === "project" ? "project" : documentId !== null ? "document" : "project";
  return {
    projectId: project.id,
    folderId,
    documentId,
    selectedIds: documentId ? [documentId] : [],
    anchorId: documentId,
    mode,
    tab,
  };
}

/** The project's first selectable document: reading order first, then any other. */
function firstSelectable(project: Project) {
  return firstDocument(project, null) ?? project.documents.find(isSelectableDocument);
}
