// The device layer under the workspace store and the tree operations: the
// mirror of each fetched project, the overlay of queued changes, and the queue
// a tree operation falls back to when the service cannot be reached.

import type { Project } from "../records/types";
import type { DeviceLayer, QueuedTreeOp } from "../state/device";
import { QUEUE_FAILED_MESSAGE, type DeviceStore, type TreeOpBody } from "./deviceStore";
import { newLocalId } from "./localIds";
import { overlayProjects } from "./overlay";

export function createDeviceLayer(store: DeviceStore, replaying: () => boolean, now: () => Date = () => new Date()): DeviceLayer {
  async function queueBody(body: TreeOpBody): Promise<void> {
    const queued = await store.queueOp(body);
    if (!queued.ok) throw new Error(QUEUE_FAILED_MESSAGE);
  }

  return {
    isReplaying: replaying,
    mirror(project: Project) {
      void store.mirror(project);
    },
    async overlay(projects) {
      const [ops, saves] = await Promise.all([store.listOps(), store.listOpenSaves()]);
      if (!ops.ok) throw new Error(ops.error);
      if (!saves.ok) throw new Error(saves.error);
      return overlayProjects(projects, ops.value, saves.value);
    },
    async queue(op: QueuedTreeOp) {
      switch (op.kind) {
        case "create": {
          const localId = newLocalId();
          const kind = op.nodeKind === "folder" ? "createFolder" : "createDocument";
          // The text first: once the create is queued, a replay may look for it.
          if (op.content) {
            const content = op.content as { contentJson: unknown; contentText: string };
            const parked = await store.parkSave({ documentId: localId, contentJson: content.contentJson, contentText: content.contentText });
            if (!parked.ok) throw new Error(QUEUE_FAILED_MESSAGE);
          }
          await queueBody({ kind, localId, projectId: op.projectId, parentId: op.parentId, title: op.title, at: now().toISOString() });
          return localId;
        }
        case "rename":
          await queueBody({ kind: "rename", documentId: op.id, title: op.title });
          return true;
        case "trash":
          await queueBody({ kind: "trash", documentId: op.id });
          return true;
        case "move":
          await queueBody({ kind: "moveToParent", documentIds: op.ids, parentId: op.parentId });
          return true;
        case "reorder":
          if (!op.targetDocumentId) return null;
          await queueBody({ kind: "reorder", documentIds: op.ids, targetDocumentId: op.targetDocumentId });
          return true;
      }
    },
  };
}
