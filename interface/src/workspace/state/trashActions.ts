// What the Trash dialog does: each action reports its status, runs its
// request, then refetches the listing and resyncs the workspace together; a
// failure is logged and reported, and reloads nothing.

import type { Api } from "../client/api";
import type { SaveStatusStore } from "./saveStatus";
import type { WorkspaceStore } from "./workspaceStore";

export type TrashKind = "project" | "document";

export interface TrashActions {
  restore(kind: TrashKind, id: string): Promise<boolean>;
  deleteForever(kind: TrashKind, id: string): Promise<boolean>;
  empty(): Promise<boolean>;
}

export interface TrashDeps {
  api: Pick<Api, "restoreFromTrash" | "deleteFromTrash" | "deleteProject" | "emptyTrash">;
  store: Pick<WorkspaceStore, "loadTrash" | "resyncWorkspace">;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
}

export function createTrashActions({ api, store, status, log }: TrashDeps): TrashActions {
  async function run(message: string, request: () => Promise<unknown>): Promise<boolean> {
    status.report("saving", "project", message);
    try {
      await request();
    } catch (error) {
      log("Trash operation failed", error);
      status.report("error", "project", "Trash operation failed");
      return false;
    }
    await Promise.all([store.loadTrash(), store.resyncWorkspace()]);
    status.report("saved", "project", "Trash updated");
    return true;
  }
  return {
    restore: (kind, id) => run(kind === "project" ? "Restoring project..." : "Restoring...", () => api.restoreFromTrash(kind, id)),
    deleteForever: (kind, id) => run("Deleting forever...", () => (kind === "project" ? api.deleteProject(id, "deleted") : api.deleteFromTrash(id))),
    empty: () => run("Emptying Trash...", () => api.emptyTrash()),
  };
}

/**
 * Whole days since `deletedAt`: 0 or less is today, 1 yesterday; null when
 * the time cannot be read.
 */
export function daysSinceDeleted(deletedAt: unknown, now: number): number | null {
  const at = deletedAt instanceof Date ? deletedAt.getTime() : typeof deletedAt === "string" ? Date.parse(deletedAt) : Number.NaN;
  if (!Number.isFinite(at)) return null;
  return Math.floor((now - at) / 86_400_000);
}
