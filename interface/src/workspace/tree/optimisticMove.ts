// The in-memory move that a drop applies before its request goes out.

import type { DocumentNode, Project } from "../records/types";
import { hasAncestor, isSystemFolder, sortedNodes } from "./nodes";

/** Before a node (its id), or inside a folder (null: the top level). */
export type DropTarget = { targetDocumentId: string } | { parentId: string | null };

/** The moved project, or the same project when the move is not allowed. */
export function optimisticMove(project: Project, draggedIds: readonly string[], target: DropTarget): Project {
  const nodes = sortedNodes(project.documents);
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const wanted = new Set(draggedIds.filter((id) => byId.has(id)));
  // Nodes that travel with a dragged ancestor stay where they are inside it.
  const dragged = nodes.filter((node) => wanted.has(node.id) && !hasAncestor(byId, node, wanted));
  const first = dragged[0];
  if (!first || isSystemFolder(first)) return project;

  const draggedSet = new Set(dragged.map((node) => node.id));
  const carried = new Set(draggedSet);
  for (const node of nodes) if (hasAncestor(byId, node, draggedSet)) carried.add(node.id);

  let newParent: string | null;
  let anchor: string | null = null;
  if ("targetDocumentId" in target) {
    const x = byId.get(target.targetDocumentId);
    if (!x || carried.has(x.id)) return project;
    newParent = x.parentId;
    anchor = x.id;
  } else {
    newParent = target.parentId;
    if (newParent !== null) {
      const folder = byId.get(newParent);
      if (!folder || folder.nodeKind !== "folder" || folder.systemRole || carried.has(folder.id)) return project;
    }
  }

  const updated = new Map<string, DocumentNode>();
  const renumber = (list: DocumentNode[], parentId: string | null) =>
    list.forEach((node, index) => updated.set(node.id, { ...node, parentId, sortOrder: index }));

  const parents = new Set<string | null>([newParent, ...dragged.map((node) => node.parentId)]);
  for (const parent of parents) {
    const siblings = nodes.filter((node) => node.parentId === parent && !draggedSet.has(node.id));
    if (parent === newParent) {
      const at = anchor === null ? siblings.length : siblings.findIndex((node) => node.id === anchor);
      siblings.splice(at < 0 ? siblings.length : at, 0, ...dragged);
    }
    renumber(siblings, parent);
  }
  return { ...project, documents: sortedNodes(nodes.map((node) => updated.get(node.id) ?? node)) };
}
