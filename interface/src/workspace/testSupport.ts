// Small builders for workspace tests.

import { normalizeNode, normalizeProject } from "./records/normalize";
import type { DocumentNode, Project } from "./records/types";

let clock = Date.parse("2026-01-01T00:00:00Z");

export function node(id: string, fields: Partial<DocumentNode> = {}): DocumentNode {
  clock += 1000;
  return normalizeNode({ id, projectId: "p", parentId: null, nodeKind: "document", title: id, sortOrder: 0, createdAt: new Date(clock), ...fields });
}

export function folder(id: string, fields: Partial<DocumentNode> = {}): DocumentNode {
  return node(id, { nodeKind: "folder", ...fields });
}

export function project(documents: DocumentNode[], fields: Partial<Project> = {}): Project {
  return normalizeProject({ id: "p", name: "Project", documents, ...fields });
}

/** A node's place as "parent/sortOrder", for compact comparisons. */
export function places(p: Project): Record<string, string> {
  return Object.fromEntries(p.documents.map((n) => [n.id, `${n.parentId ?? "-"}/${n.sortOrder}`]));
}
