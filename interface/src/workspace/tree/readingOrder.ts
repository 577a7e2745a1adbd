// Reading order: the documents of a parent, then each subfolder as a section
// followed by its own reading order one level deeper. The brief, the story
// sketch and the system folders are left out at every depth.

import type { DocumentNode, Project } from "../records/types";
import { BRIEF_TITLES, childrenOf, isSelectableDocument } from "./nodes";

export type ReadingEntry =
  | { kind: "document"; node: DocumentNode; depth: number }
  | { kind: "section"; node: DocumentNode; depth: number; documentCount: number };

function listed(node: DocumentNode): boolean {
  return !BRIEF_TITLES.has(node.title) && !node.systemRole;
}

export function readingOrder(project: Project, parentId: string | null = null): ReadingEntry[] {
  const out: ReadingEntry[] = [];
  const visited = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    const children = childrenOf(project, parent).filter(listed);
    for (const child of children) if (child.nodeKind !== "folder") out.push({ kind: "document", node: child, depth });
    for (const child of children) {
      if (child.nodeKind !== "folder" || visited.has(child.id)) continue;
      visited.add(child.id);
      const documentCount = childrenOf(project, child.id).filter((node) => listed(node) && node.nodeKind !== "folder").length;
      out.push({ kind: "section", node: child, depth, documentCount });
      walk(child.id, depth + 1);
    }
  };
  walk(parentId, 0);
  return out;
}

/** The documents of a folder (or the top level) in reading order. */
export function readingDocuments(project: Project, parentId: string | null = null): DocumentNode[] {
  return readingOrder(project, parentId)
    .filter((entry) => entry.kind === "document")
    .map((entry) => entry.node);
}

export function firstDocument(project: Project, parentId: string | null = null): DocumentNode | undefined {
  return readingDocuments(project, parentId).find(isSelectableDocument);
}
