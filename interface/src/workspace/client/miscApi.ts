// The assistant's JSON requests, announcements, the trash and settings.

import { isApiError } from "../../session/apiError";
import type { Announcement, TrashListing, UserSettings } from "../records/types";
import { query, seg, type ServiceClient } from "./serviceClient";

/** Assistant, announcement, trash and settings requests. */
export interface MiscRequests {
  renameThread(threadId: string, title: string): Promise<void>;
  deleteThread(threadId: string): Promise<void>;
  /** The new branch's thread id; a 404 yields nothing. */
  branchThread(threadId: string, uptoMessageId: string): Promise<string | undefined>;
  previewStatus(): Promise<unknown>;
  /** One assistant turn: the reply's event stream, unread. */
  chatTurn(body: unknown, signal?: AbortSignal): Promise<Response>;
  chatThread(projectId: string, threadId?: string | null): Promise<unknown>;
  chatThreads(projectId: string): Promise<unknown>;
  /** Searches the project's conversations; `signal` cancels a superseded query. */
  chatSearch(projectId: string, q: string, signal?: AbortSignal): Promise<unknown>;
  /** One question over the ask route: the reply's event stream, unread. */
  ask(body: unknown, signal?: AbortSignal): Promise<Response>;
  /** A scan's read estimate for the document (with the chosen model's cost when one is given). */
  readEstimate(documentId: string, model?: string): Promise<unknown>;
  usage(projectId: string): Promise<unknown>;
  advancedReading(projectId: string, documentId?: string): Promise<{ available: unknown; pausedToday: unknown; lastQuestion: unknown }>;
  research(projectId: string, config: unknown, request: unknown): Promise<{
    ok: boolean;
    results?: unknown;
    error?: { message?: string };
  }>;
  suggest(projectId: string, suggestion: { kind: string } & Record<string, unknown>): Promise<unknown>;
  dismissSuggestion(messageId: string, kind: "checklist" | "charter" | "research"): Promise<void>;
  announcements(): Promise<Announcement[]>;
  markAnnouncements(action: { action: "read"; ids: string[] } | { action: "dismiss" | "hide"; id: string }): Promise<void>;
  loadTrash(): Promise<TrashListing>;
  restoreFromTrash(kind: "document" | "project", id: string): Promise<string | undefined>;
  deleteFromTrash(id: string): Promise<string | undefined>;
  emptyTrash(): Promise<number>;
  saveSettings(settings: UserSettings): Promise<UserSettings>;
}

export function miscApi(client: ServiceClient): MiscRequests {
  return {
    async renameThread(threadId: string, title: string): Promise<void> {
      await client.patch(`/api/v1/ai/threads/${seg(threadId)}`, { title });
    },
    async deleteThread(threadId: string): Promise<void> {
      await client.del(`/api/v1/ai/threads/${seg(threadId)}`);
    },
    /** The new branch's thread id; a 404 yields nothing. */
    async branchThread(threadId: string, uptoMessageId: string): Promise<string | undefined> {
      try {
        return (await client.post<{ threadId: string }>("/api/v1/ai/threads/branch", { threadId, uptoMessageId })).threadId;
      } catch (error) {
        if (isApiError(error) && error.status === 404) return undefined;
        throw error;
      }
    },
    chatTurn(body: unknown, signal?: AbortSignal): Promise<Response> {
      return client.postStream("/api/v1/penwold/basic-chat", body, signal);
    },
    chatThread(projectId: string, threadId?: string | null): Promise<unknown> {
      return client.get(`/api/v1/penwold/chat-thread?${query({ projectId, threadId: threadId ?? undefined })}`);
    },
    readEstimate(documentId: string, model?: string): Promise<unknown> {
      return client.get(`/api/v1/penwold/read-estimate?${query({ documentId, model })}`);
    },
    chatThreads(projectId: string): Promise<unknown> {
      return client.get(`/api/v1/penwold/chat-threads?${query({ projectId })}`);
    },
    chatSearch(projectId: string, q: string, signal?: AbortSignal): Promise<unknown> {
      return client.get(`/api/v1/penwold/chat-search?${query({ projectId, q })}`, signal);
    },
    ask(body: unknown, signal?: AbortSignal): Promise<Response> {
      return client.postStream("/api/v1/penwold/ask", body, signal);
    },
    previewStatus(): Promise<unknown> {
      return client.get("/api/v1/ai/preview-status");
    },
    usage(projectId: string): Promise<unknown> {
      return client.get(`/api/v1/projects/${seg(projectId)}/usage`);
    },
    advancedReading(projectId: string, documentId?: string): Promise<{ available: unknown; pausedToday: unknown; lastQuestion: unknown }> {
      return client.get(`/api/v1/advanced-reading?${query({ projectId, documentId })}`);
    },
    research(projectId: string, config: unknown, request: unknown): Promise<{ ok: boolean; results?: unknown; error?: { message?: string } }> {
      return client.post(`/api/v1/projects/${seg(projectId)}/research`, { config, request });
    },
    async suggest(projectId: string, suggestion: { kind: string } & Record<string, unknown>): Promise<unknown> {
      const reply = await client.post<{ created?: unknown } | null>(`/api/v1/projects/${seg(projectId)}/suggestions`, suggestion);
      return suggestion.kind === "document" ? (reply?.created ?? undefined) : undefined;
    },
    async dismissSuggestion(messageId: string, kind: "checklist" | "charter" | "research"): Promise<void> {
      await client.del(`/api/v1/reader-messages/${seg(messageId)}/suggestion?${query({ kind })}`);
    },

    async announcements(): Promise<Announcement[]> {
      const reply = await client.get<Announcement[] | { announcements?: Announcement[] }>("/api/v1/announcements");
      if (Array.isArray(reply)) return reply;
      return Array.isArray(reply?.announcements) ? reply.announcements : [];
    },
    async markAnnouncements(action: { action: "read"; ids: string[] } | { action: "dismiss" | "hide"; id: string }): Promise<void> {
      await client.post("/api/v1/announcements", action);
    },

    async loadTrash(): Promise<TrashListing> {
      const reply = await client.get<Partial<TrashListing> | null>("/api/v1/trash");
      return {
        projects: Array.isArray(reply?.projects) ? reply.projects : [],
        documents: Array.isArray(reply?.documents) ? reply.documents : [],
      };
    },
    async restoreFromTrash(kind: "document" | "project", id: string): Promise<string | undefined> {
      return (await client.post<{ restoredId?: string } | null>("/api/v1/trash", { action: "restore", kind, id }))?.restoredId;
    },
    async deleteFromTrash(id: string): Promise<string | undefined> {
      return (await client.post<{ deletedId?: string } | null>("/api/v1/trash", { action: "delete", kind: "document", id }))?.deletedId;
    },
    async emptyTrash(): Promise<number> {
      return Number((await client.del<{ removed?: number } | null>("/api/v1/trash"))?.removed ?? 0);
    },

    async saveSettings(settings: UserSettings): Promise<UserSettings> {
      return (await client.put<{ settings: UserSettings }>("/api/v1/settings", { settings })).settings;
    },
  };
}
