// What kind of node a node is, and the order of siblings.

import { timeOf } from "../records/json";
import type { DocumentNode, Project } from "../records/types";

export const BRIEF_TITLES = new Set(["Project Brief", "Story Sketch"]);

export function isSystemFolder(node: DocumentNode): boolean {
  return node.nodeKind === "folder" && node.systemRole !== null && node.systemRole !== undefined;
}

/** The brief or story sketch: a top-level document with one of the two titles. */
export function isBrief(node: DocumentNode): boolean {
  return node.nodeKind === "document" && node.parentId === null && BRIEF_TITLES.has(node.title);
}

/** The project's brief: the first top-level brief document in document order. */
export function projectBriefOf(project: Project | undefined): DocumentNode | undefined {
  if (!project) return undefined;
  return sortedNodes(project.documents.filter((node) => node.parentId === null)).find(isBrief);
}

export function isSelectableDocument(node: DocumentNode | undefined): node is DocumentNode {
  return node !== undefined && node.nodeKind === "document" && !isBrief(node);
}

/** Sibling order: `sortOrder`, then the older `createdAt`. */
export function compareNodes(a: DocumentNode, b: DocumentNode): number {
  if (a.sortOrder !== b.sortOrder) return a.sortOrder - b.sortOrder;
  const at = timeOf(a.createdAt);
  const bt = timeOf(b.createdAt);
  if (Number.isNaN(at) || Number.isNaN(bt) || at === bt) return 0;
  return at - bt;
}

export function sortedNodes(nodes: readonly DocumentNode[]): DocumentNode[] {
  return [...nodes].sort(compareNodes);
}

export function nodeById(project: Project | undefined, id: string | null | undefined): DocumentNode | undefined {
  if (!project || !id) return undefined;
  return project.documents.find((node) => node.id === id);
}

export function childrenOf(project: Project, parentId: string | null): DocumentNode[] {
  return sortedNodes(project.documents.filter((node) => (node.parentId ?? null) === parentId));
}

/** The ids of a node and everything under it. */
export function subtreeIds(project: Project, rootId: string): Set<string> {
  const ids = new Set([rootId]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const node of project.documents) {
      if (node.parentId !== null && ids.has(node.parentId) && !ids.has(node.id)) {
        ids.add(node.id);
        grew = true;
      }
    }
  }
  return ids;
}

/** Whether `ancestorId` lies above `node` (following parents, safe against cycles). */
export function hasAncestor(byId: Map<string, DocumentNode>, node: DocumentNode, ancestorId: string | Set<string>): boolean {
  const seen = new Set<string>();
  let parent = node.parentId;
  while (parent !== null && !seen.has(parent)) {
    if (typeof ancestorId === "string" ? parent === ancestorId : ancestorId.has(parent)) return true;
    seen.add(parent);
    parent = byId.get(parent)?.parentId ?? null;
  }
  return false;
}
