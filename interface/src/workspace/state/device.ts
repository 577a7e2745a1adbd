// The seam where the device store slots in under the workspace: the mirror of
// each fetched project, the overlay of queued offline changes, and the queue
// that tree operations fall back to when the service cannot be reached. Until
// the device store exists, the online layer below mirrors nothing, overlays
// nothing and queues nothing, so every offline failure surfaces as a failure.

import type { Project } from "../records/types";

export type QueuedTreeOp =
  | { kind: "create"; projectId: string; parentId: string | null; nodeKind: "document" | "folder"; title: string; content?: unknown }
  | { kind: "rename"; id: string; title: string }
  | { kind: "move"; ids: string[]; parentId: string | null }
  | { kind: "reorder"; ids: string[]; targetDocumentId: string }
  | { kind: "trash"; id: string };

export interface DeviceLayer {
  /** An offline replay is running: reloads keep what they have. */
  isReplaying(): boolean;
  mirror(project: Project): void;
  /** Queued changes laid over fetched projects; rejects when the store cannot be read. */
  overlay(projects: Project[]): Promise<Project[]>;
  /** Queues a tree change made while offline; the local id of a created node, true, or null when nothing was queued. */
  queue(op: QueuedTreeOp): Promise<string | true | null>;
}

export const onlineOnly: DeviceLayer = {
  isReplaying: () => false,
  mirror: () => undefined,
  overlay: async (projects) => projects,
  queue: async () => null,
};
