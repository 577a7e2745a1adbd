// Which documents a project-wide find covers: the whole project, the
// selected folder's subtree, or the selected documents (selected folders
// standing for their subtrees).

import type { DocumentNode, Project } from "../records/types";
import { BRIEF_TITLES, sortedNodes } from "../tree/nodes";

export type FindScope = "project" | "folder" | "selection";

/** A subtree in reading order; below a node, documents titled like the brief or the sketch are left out. */
function subtree(project: Project, rootId: string): DocumentNode[] {
  const root = project.documents.find((node) => node.id === rootId);
  if (!root) return [];
  const out: DocumentNode[] = [root];
  const visit = (parentId: string) => {
    for (const child of sortedNodes(project.documents.filter((node) => node.parentId === parentId))) {
      if (child.nodeKind === "document" && BRIEF_TITLES.has(child.title)) continue;
      out.push(child);
      visit(child.id);
    }
  };
  visit(rootId);
  return out;
}

export function documentsInScope(project: Project | null | undefined, scope: FindScope, selectedFolderId: string | null, selectedDocumentIds: readonly string[]): DocumentNode[] {
  if (!project) return [];
  let nodes: DocumentNode[];
  if (scope === "project") nodes = project.documents;
  else if (scope === "folder") nodes = selectedFolderId ? subtree(project, selectedFolderId) : [];
  else nodes = selectedDocumentIds.flatMap((id) => subtree(project, id));
  const seen = new Set<string>();
  return nodes.filter((node) => {
    if (node.nodeKind !== "document" || seen.has(node.id) || node.deletedAt) return false;
    if (scope !== "project" && BRIEF_TITLES.has(node.title)) return false;
    seen.add(node.id);
    return true;
  });
}

/** A scope that cannot be chosen (no folder, no selection) falls back to the project. */
export function availableScope(scope: FindScope, selectedFolderId: string | null, selectedDocumentIds: readonly string[]): FindScope {
  if (scope === "folder" && !selectedFolderId) return "project";
  if (scope === "selection" && selectedDocumentIds.length === 0) return "project";
  return scope;
}
