// Workspace, projects and the document tree.

import { reviveDates } from "../records/dates";
import { normalizePayload, normalizeProject } from "../records/normalize";
import type { DocumentStatus, Project, ProjectKind, ProjectLanguage, ProjectPulse, WorkspacePayload } from "../records/types";
import { seg, query, type ServiceClient } from "./serviceClient";

/** Workspace, project and tree requests. */
export interface WorkspaceRequests {
  /** The whole workspace without document bodies, dates revived. */
  loadWorkspace(): Promise<WorkspacePayload>;
  /** One project, dates revived; nothing when the reply lists none. */
  loadProject(projectId: string): Promise<Project | null>;
  /** The new project's id. */
  createProject(input: { name: string; kind: ProjectKind; brief: string }): Promise<string>;
  createSampleProject(): Promise<string>;
  updateProject(projectId: string, change: { name: string } | { language: ProjectLanguage } | { kind: ProjectKind }): Promise<void>;
  /** Trashes an ordinary project, removes the sample, or deletes a trashed one for good. */
  deleteProject(projectId: string, expect?: "trashed" | "deleted"): Promise<string | undefined>;
  reorderProjects(projectIds: string[]): Promise<void>;
  updatePublishing(projectId: string, publishing: Record<string, unknown>): Promise<unknown>;
  /** The brief's document id, created when missing. */
  ensureBrief(projectId: string): Promise<string>;
  projectPulse(projectId: string): Promise<ProjectPulse>;
  /** `idempotencyKey`: a repeat of the same key answers the node the first one made. */
  createNode(projectId: string, input: { parentId: string | null; nodeKind: "document" | "folder"; title?: string; idempotencyKey?: string }): Promise<string>;
  renameNode(documentId: string, title: string): Promise<void>;
  setNodeStatus(documentId: string, status: DocumentStatus): Promise<void>;
  /** One move per node, one after the other, in the order given; the first id, or nothing. */
  moveNodes(documentIds: string[], parentId: string | null): Promise<string | undefined>;
  reorderNodes(documentIds: string[], targetDocumentId: string | null): Promise<string | undefined>;
  /** Every node id that went to the trash. */
  trashNode(documentId: string): Promise<string[]>;
  duplicateNode(documentId: string): Promise<string>;
  setNodesStatus(documentIds: string[], status: DocumentStatus): Promise<void>;
  saveSynopsis(documentId: string, synopsis: string): Promise<string>;
}

export function workspaceApi(client: ServiceClient): WorkspaceRequests {
  return {
    /** The whole workspace without document bodies, dates revived. */
    async loadWorkspace(): Promise<WorkspacePayload> {
      return normalizePayload(reviveDates(await client.get("/api/v1/workspace?lean=1")));
    },
    /** One project, dates revived; nothing when the reply lists none. */
    async loadProject(projectId: string): Promise<Project | null> {
      const reply = reviveDates(await client.get<{ projects?: unknown[] }>(`/api/v1/workspace?${query({ projectId, lean: "1" })}`));
      const first = Array.isArray(reply?.projects) ? reply.projects[0] : undefined;
      return first && typeof first === "object" ? normalizeProject(first as Record<string, unknown>) : null;
    },
    /** The new project's id. */
    createProject(input: { name: string; kind: ProjectKind; brief: string }): Promise<string> {
      return client.post<string>("/api/v1/projects", input);
    },
    async createSampleProject(): Promise<string> {
      return (await client.post<{ projectId: string }>("/api/v1/projects/sample", {})).projectId;
    },
    async updateProject(projectId: string, change: { name: string } | { language: ProjectLanguage } | { kind: ProjectKind }): Promise<void> {
      await client.patch(`/api/v1/projects/${seg(projectId)}`, change);
    },
    /** Trashes an ordinary project, removes the sample, or deletes a trashed one for good. */
    async deleteProject(projectId: string, expect: "trashed" | "deleted" = "trashed"): Promise<string | undefined> {
      const reply = await client.del<{ trashedProjectId?: string; deletedProjectId?: string } | null>(`/api/v1/projects/${seg(projectId)}`);
      return expect === "trashed"
        ? (reply?.trashedProjectId ?? reply?.deletedProjectId)
        : (reply?.deletedProjectId ?? reply?.trashedProjectId);
    },
    async reorderProjects(projectIds: string[]): Promise<void> {
      await client.post("/api/v1/projects/reorder", { projectIds });
    },
    async updatePublishing(projectId: string, publishing: Record<string, unknown>): Promise<unknown> {
      return (await client.patch<{ publishing?: unknown }>(`/api/v1/projects/${seg(projectId)}/publishing`, publishing))?.publishing;
    },
    /** The brief's document id, created when missing. */
    async ensureBrief(projectId: string): Promise<string> {
      return (await client.post<{ documentId: string }>(`/api/v1/projects/${seg(projectId)}/brief`, {})).documentId;
    },
    async projectPulse(projectId: string): Promise<ProjectPulse> {
      const reply = await client.get<{ pulse?: { revision?: string | null; rows?: number } }>(`/api/v1/projects/${seg(projectId)}/pulse`);
      return { revision: reply?.pulse?.revision ?? null, rows: Number(reply?.pulse?.rows ?? 0) };
    },

    // The document tree.
    async createNode(projectId: string, input: { parentId: string | null; nodeKind: "document" | "folder"; title?: string; idempotencyKey?: string }): Promise<string> {
      const body: Record<string, unknown> = { parentId: input.parentId, nodeKind: input.nodeKind };
      if (input.title !== undefined) body.title = input.title;
      const headers = input.idempotencyKey ? { "Idempotency-Key": input.idempotencyKey } : undefined;
      return (await client.post<{ document: { id: string } }>(`/api/v1/projects/${seg(projectId)}/documents`, body, headers)).document.id;
    },
    async renameNode(documentId: string, title: string): Promise<void> {
      await client.patch(`/api/v1/documents/${seg(documentId)}`, { title });
    },
    async setNodeStatus(documentId: string, status: DocumentStatus): Promise<void> {
      await client.patch(`/api/v1/documents/${seg(documentId)}`, { status });
    },
    /** One move per node, one after the other, in the order given; the first id, or nothing. */
    async moveNodes(documentIds: string[], parentId: string | null): Promise<string | undefined> {
      for (const id of documentIds) await client.post(`/api/v1/documents/${seg(id)}/move`, { parentId });
      return documentIds[0];
    },
    async reorderNodes(documentIds: string[], targetDocumentId: string | null): Promise<string | undefined> {
      const reply = await client.post<{ movedDocumentId?: string } | null>("/api/v1/documents/reorder", { documentIds, targetDocumentId });
      return reply?.movedDocumentId ?? documentIds[0];
    },
    /** Every node id that went to the trash. */
    async trashNode(documentId: string): Promise<string[]> {
      const reply = await client.del<{ trashedIds?: string[] } | null>(`/api/v1/documents/${seg(documentId)}`);
      return Array.isArray(reply?.trashedIds) ? reply.trashedIds : [];
    },
    async duplicateNode(documentId: string): Promise<string> {
      return (await client.post<{ document: { id: string } }>(`/api/v1/documents/${seg(documentId)}/duplicate`, {})).document.id;
    },
    async setNodesStatus(documentIds: string[], status: DocumentStatus): Promise<void> {
      await client.post("/api/v1/documents/status", { documentIds, status });
    },
    async saveSynopsis(documentId: string, synopsis: string): Promise<string> {
      return (await client.post<{ synopsis: string }>(`/api/v1/documents/${seg(documentId)}/synopsis`, { synopsis })).synopsis;
    },
  };
}
