// Document bodies, versions and the document pulse.

import { isApiError } from "../../session/apiError";
import { reviveDates } from "../records/dates";
import type { DocumentContent, DocumentPulse, DocumentVersion, SaveResult, ScanState } from "../records/types";
import { seg, type ServiceClient } from "./serviceClient";

/** `writtenBy` from a conflict's message, when the message is JSON that names one. */
export function writtenByOf(message: string): string | null {
  try {
    const value = JSON.parse(message) as unknown;
    if (typeof value === "object" && value !== null && typeof (value as { writtenBy?: unknown }).writtenBy === "string") {
      return (value as { writtenBy: string }).writtenBy;
    }
  } catch {
    // Not JSON: a conflict without a name.
  }
  return null;
}

/** Body, version and pulse requests. */
export interface ReplaceInDocumentsInput {
  projectId: string;
  documentIds: string[];
  query: string;
  replacement: string;
  caseSensitive: boolean;
  /** Each document's `updatedAt` when it was searched; the service refuses (409) when one changed since. */
  expectedUpdatedAt?: Record<string, string>;
}

export interface ContentRequests {
  /** Saves a body; `updatedAt` goes out only when the caller knows the version it edited. */
  saveContent(documentId: string, input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null }): Promise<SaveResult>;
  loadContent(projectId: string, documentIds: string[]): Promise<DocumentContent[]>;
  listVersions(documentId: string): Promise<{ versions: DocumentVersion[]; versionCount: number }>;
  createVersion(documentId: string, summary: string): Promise<void>;
  loadVersion(versionId: string): Promise<DocumentVersion>;
  /** Restores a version; the reply's new `updatedAt` (null when absent) is the version the editor edits next. */
  restoreVersion(versionId: string): Promise<{ updatedAt: Date | null; title?: string; scanState?: ScanState }>;
  /** The document pulse, dates revived; nothing when the reply has none. */
  documentPulse(documentId: string): Promise<DocumentPulse | null>;
  findInDocuments(input: { projectId: string; documentIds: string[]; query: string; caseSensitive: boolean }): Promise<{ documentId: string; total: number; occurrences: unknown[] }[]>;
  replaceInDocuments(input: ReplaceInDocumentsInput): Promise<{
    updatedDocuments: { id: string; title: string; contentJson: string; contentText: string; updatedAt: string }[];
    replacedMatches: number;
  }>;
}

export function contentApi(client: ServiceClient): ContentRequests {
  return {
    /** Saves a body; `updatedAt` goes out only when the caller knows the version it edited. */
    async saveContent(
      documentId: string,
      input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null },
    ): Promise<SaveResult> {
      const body: Record<string, unknown> = { contentJson: input.contentJson, contentText: input.contentText };
      if (input.updatedAt !== undefined && input.updatedAt !== null) {
        body.updatedAt = input.updatedAt instanceof Date ? input.updatedAt.toISOString() : input.updatedAt;
      }
      try {
        const reply = await client.put<{ updatedAt: string; title?: string; scanState?: string; autoVersionCreated?: boolean }>(
          `/api/v1/documents/${seg(documentId)}/content`,
          body,
        );
        return { ...(reply as object), ok: true, updatedAt: new Date(reply.updatedAt) } as SaveResult;
      } catch (error) {
        if (isApiError(error) && error.status === 409) return { ok: false, reason: "conflict", writtenBy: writtenByOf(error.message) };
        throw error;
      }
    },
    async loadContent(projectId: string, documentIds: string[]): Promise<DocumentContent[]> {
      const reply = await client.post<{ documents?: DocumentContent[] }>("/api/v1/documents/content", { projectId, documentIds });
      return Array.isArray(reply?.documents) ? reply.documents : [];
    },
    async listVersions(documentId: string): Promise<{ versions: DocumentVersion[]; versionCount: number }> {
      const reply = await client.get<{ versions?: DocumentVersion[]; versionCount?: number }>(`/api/v1/documents/${seg(documentId)}/versions-list`);
      const versions = Array.isArray(reply?.versions) ? reply.versions : [];
      return { versions, versionCount: reply?.versionCount ?? versions.length };
    },
    async createVersion(documentId: string, summary: string): Promise<void> {
      await client.post(`/api/v1/documents/${seg(documentId)}/versions`, { summary });
    },
    async loadVersion(versionId: string): Promise<DocumentVersion> {
      return (await client.get<{ version: DocumentVersion }>(`/api/v1/document-versions/${seg(versionId)}`)).version;
    },
    /** Restores a version; the reply's new `updatedAt` (null when absent) is the version the editor edits next. */
    async restoreVersion(versionId: string): Promise<{ updatedAt: Date | null; title?: string; scanState?: ScanState }> {
      const reply = await client.post<{ updatedAt?: string; title?: string; scanState?: ScanState } | null>(
        `/api/v1/document-versions/${seg(versionId)}/restore`,
        {},
      );
      const updatedAt = typeof reply?.updatedAt === "string" ? new Date(reply.updatedAt) : null;
      return { updatedAt: updatedAt && !Number.isNaN(updatedAt.getTime()) ? updatedAt : null, title: reply?.title, scanState: reply?.scanState };
    },
    /** The document pulse, dates revived; nothing when the reply has none. */
    async documentPulse(documentId: string): Promise<DocumentPulse | null> {
      const reply = reviveDates(await client.get<{ pulse?: DocumentPulse | null } | null>(`/api/v1/documents/${seg(documentId)}/pulse`));
      return reply?.pulse ?? null;
    },
    async findInDocuments(input: { projectId: string; documentIds: string[]; query: string; caseSensitive: boolean }) {
      const reply = await client.post<{ results?: { documentId: string; total: number; occurrences: unknown[] }[] }>("/api/v1/documents/find", input);
      return Array.isArray(reply?.results) ? reply.results : [];
    },
    async replaceInDocuments(input: ReplaceInDocumentsInput) {
      const reply = await client.post<{
        updatedDocuments?: { id: string; title: string; contentJson: string; contentText: string; updatedAt: string }[];
        replacedMatches?: number;
      }>("/api/v1/documents/replace", input);
      return { updatedDocuments: reply?.updatedDocuments ?? [], replacedMatches: reply?.replacedMatches ?? 0 };
    },
  };
}
