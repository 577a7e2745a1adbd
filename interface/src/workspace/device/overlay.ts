// The queued offline changes laid over projects, so the tree shows them until
// they are sent: nodes made offline appended (with their parked text), renames,
// moves and trashing applied in queue order. Reorders are not shown.

import { figuresOf } from "../content/figures";
import type { DocumentNode, Project } from "../records/types";
import { subtreeIds } from "../tree/nodes";
import type { KeyedOp, PendingSave, TreeOp } from "./deviceStore";

/** Sorts after every real node. */
export const LOCAL_SORT_ORDER = Number.MAX_SAFE_INTEGER;
const EMPTY_TREE = '{"type":"doc","content":[{"type":"paragraph"}]}';

type CreateOp = Extract<TreeOp, { kind: "createDocument" | "createFolder" }>;

export function localNode(op: CreateOp, save: PendingSave | undefined): DocumentNode {
  const folder = op.kind === "createFolder";
  const title = op.title?.trim() || (folder ? "New folder" : "New document");
  const contentText = save?.contentText ?? "";
  return {
    id: op.localId,
    projectId: op.projectId,
    parentId: op.parentId,
    nodeKind: folder ? "folder" : "document",
    systemRole: null,
    title,
    status: "draft",
    contentJson: save ? JSON.stringify(save.contentJson) : EMPTY_TREE,
    contentText,
    sortOrder: LOCAL_SORT_ORDER,
    deletedAt: null,
    createdAt: op.at,
    updatedAt: op.at,
    intakes: [],
    writingGoals: [],
    scanState: "unread",
    connectorActivity: null,
    versionCount: 0,
    ...figuresOf(contentText),
  };
}

function applyOp(project: Project, op: TreeOp, saves: ReadonlyMap<string, PendingSave>): Project {
  const docs = project.documents;
  switch (op.kind) {
    case "createDocument":
    case "createFolder": {
      if (op.projectId !== project.id) return project;
      const node = localNode(op, saves.get(op.localId));
      const at = docs.findIndex((n) => n.id === op.localId);
      if (at < 0) return { ...project, documents: [...docs, node] };
      const current = docs[at]!;
      if (current.contentText === node.contentText && current.contentJson === node.contentJson) return project;
      const copy = [...docs];
      copy[at] = { ...current, contentJson: node.contentJson, contentText: node.contentText, preview: node.preview, metrics: node.metrics, stats: node.stats };
      return { ...project, documents: copy };
    }
    case "rename":
      return docs.some((n) => n.id === op.documentId) ? { ...project, documents: docs.map((n) => (n.id === op.documentId ? { ...n, title: op.title } : n)) } : project;
    case "moveToParent": {
      const ids = new Set(op.documentIds);
      return docs.some((n) => ids.has(n.id)) ? { ...project, documents: docs.map((n) => (ids.has(n.id) ? { ...n, parentId: op.parentId } : n)) } : project;
    }
    case "trash": {
      if (!docs.some((n) => n.id === op.documentId)) return project;
      const gone = subtreeIds(project, op.documentId);
      return { ...project, documents: docs.filter((n) => !gone.has(n.id)) };
    }
    case "reorder":
      return project;
  }
}

/** The projects with the queued changes applied; `saves` are the parked texts by document id. */
export function overlayProjects(projects: readonly Project[], ops: readonly KeyedOp[], saves: readonly PendingSave[]): Project[] {
  if (ops.length === 0) return [...projects];
  const byId = new Map(saves.map((save) => [save.documentId, save]));
  return projects.map((project) => ops.reduce((current, { op }) => applyOp(current, op, byId), project));
}
