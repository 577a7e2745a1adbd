// Sending what the device kept once the service can be reached again: the
// queued tree changes first, in the order they were made, then the parked
// texts. The document open in the editor is left to the editor's own save
// queue. Creates carry their local id as the idempotency key, so a replay
// that crashed after sending and before recording makes no second node.

import type { SaveResult } from "../records/types";
import { isOfflineError } from "../client/serviceClient";
import { OP_ATTEMPTS_LIMIT, type DeviceStore, type KeyedOp, type TreeOp } from "./deviceStore";
import type { JournalEvent } from "./journal";
import { isLocalId } from "./localIds";

/** Refused sends of a parked text after which it is settled as orphaned. */
export const SAVE_ATTEMPTS_LIMIT = 3;

export interface ReplayApi {
  createNode(projectId: string, input: { parentId: string | null; nodeKind: "document" | "folder"; title?: string; idempotencyKey?: string }): Promise<string>;
  renameNode(documentId: string, title: string): Promise<void>;
  trashNode(documentId: string): Promise<unknown>;
  moveNodes(documentIds: string[], parentId: string | null): Promise<unknown>;
  reorderNodes(documentIds: string[], targetDocumentId: string | null): Promise<unknown>;
  saveContent(documentId: string, input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null }): Promise<SaveResult>;
}

export interface ReplayDeps {
  store: DeviceStore;
  api: ReplayApi;
  /** The document the editor shows: both replays leave its texts to the editor. */
  openDocumentId(): string | null;
  journal(event: JournalEvent, detail: Record<string, unknown>): void;
  log(line: string, error?: unknown): void;
  /** A node made during this replay: its local id now stands for the service's id. */
  mapped?(localId: string, realId: string): void;
  /** Whether the page reports itself offline (defaults to the browser's flag). */
  online?(): boolean;
}

export interface TreeReplayResult {
  sent: number;
  refused: number;
  givenUp: number;
  idMap: Map<string, string>;
  interrupted: boolean;
}

const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const offline = (deps: ReplayDeps, error: unknown) => isOfflineError(error, deps.online?.() ?? (typeof navigator === "undefined" ? true : navigator.onLine));

/** The op with every mention of `localId` replaced by `realId`; the same op when it names none. */
export function rewriteOp(op: TreeOp, localId: string, realId: string): TreeOp {
  const swap = (id: string | null) => (id === localId ? realId : id);
  switch (op.kind) {
    case "createDocument":
    case "createFolder":
      return op.parentId === localId ? { ...op, parentId: realId } : op;
    case "rename":
    case "trash":
      return op.documentId === localId ? { ...op, documentId: realId } : op;
    case "moveToParent":
      return op.parentId === localId || op.documentIds.includes(localId) ? { ...op, parentId: swap(op.parentId), documentIds: op.documentIds.map((id) => swap(id)!) } : op;
    case "reorder":
      return op.targetDocumentId === localId || op.documentIds.includes(localId)
        ? { ...op, targetDocumentId: swap(op.targetDocumentId)!, documentIds: op.documentIds.map((id) => swap(id)!) }
        : op;
  }
}

async function sendOp(deps: ReplayDeps, op: TreeOp): Promise<string | undefined> {
  switch (op.kind) {
    case "createDocument":
    case "createFolder":
      return deps.api.createNode(op.projectId, {
        parentId: op.parentId,
        nodeKind: op.kind === "createFolder" ? "folder" : "document",
        ...(op.title !== undefined ? { title: op.title } : {}),
        idempotencyKey: op.localId,
      });
    case "rename":
      await deps.api.renameNode(op.documentId, op.title);
      return undefined;
    case "trash":
      await deps.api.trashNode(op.documentId);
      return undefined;
    case "moveToParent":
      await deps.api.moveNodes(op.documentIds, op.parentId);
      return undefined;
    case "reorder":
      await deps.api.reorderNodes(op.documentIds, op.targetDocumentId);
      return undefined;
  }
}

/** After a create: later ops name the new id, the parked text moves to it and goes out at once. */
async function adoptRealId(deps: ReplayDeps, ops: KeyedOp[], from: number, localId: string, realId: string) {
  for (let i = from; i < ops.length; i += 1) {
    const entry = ops[i]!;
    const rewritten = rewriteOp(entry.op, localId, realId);
    if (rewritten === entry.op) continue;
    entry.op = rewritten;
    await deps.store.updateOp(entry.key, rewritten);
  }
  await deps.store.moveSave(localId, realId);
  if (deps.openDocumentId() === realId || deps.openDocumentId() === localId) return;
  const parked = await deps.store.readSave(realId);
  if (!parked.ok || !parked.value) return;
  try {
    const reply = await deps.api.saveContent(realId, { contentJson: parked.value.contentJson, contentText: parked.value.contentText });
    if (reply.ok) await deps.store.clearSave(realId);
  } catch (error) {
    deps.log("Could not send the text of a chapter made offline", error);
  }
}

export async function replayTreeOps(deps: ReplayDeps): Promise<TreeReplayResult> {
  const result: TreeReplayResult = { sent: 0, refused: 0, givenUp: 0, idMap: new Map(), interrupted: false };
  const listed = await deps.store.listOps();
  if (!listed.ok) throw new Error(listed.error);
  const ops = listed.value;
  for (let i = 0; i < ops.length; i += 1) {
    const entry = ops[i]!;
    const { op } = entry;
    if ((op.attempts ?? 0) >= OP_ATTEMPTS_LIMIT) continue;
    try {
      const realId = await sendOp(deps, op);
      if ((op.kind === "createDocument" || op.kind === "createFolder") && realId) {
        result.idMap.set(op.localId, realId);
        deps.mapped?.(op.localId, realId);
        // Recorded before anything else: a crash from here on replays the
        // create with its key, and the service answers the same node.
        await adoptRealId(deps, ops, i + 1, op.localId, realId);
      }
      await deps.store.deleteOp(entry.key);
      result.sent += 1;
    } catch (error) {
      if (offline(deps, error)) {
        result.interrupted = true;
        deps.journal("flush", { sent: result.sent, refused: result.refused, interrupted: true, stoppedAt: op.kind });
        return result;
      }
      const attempts = (op.attempts ?? 0) + 1;
      const stored: TreeOp = { ...op, attempts };
      deps.log("Offline tree change refused", error);
      deps.journal("refused", { kind: op.kind, op: stored, attempts, reason: reasonOf(error) });
      await deps.store.updateOp(entry.key, stored);
      entry.op = stored;
      result.refused += 1;
      if (attempts < OP_ATTEMPTS_LIMIT) {
        // Later changes may depend on this one: they wait for it.
        result.interrupted = true;
        break;
      }
      result.givenUp += 1;
    }
  }
  deps.journal("flush", { sent: result.sent, refused: result.refused, givenUp: result.givenUp, interrupted: result.interrupted, remapped: result.idMap.size });
  return result;
}

/** Sends the parked texts (all but the open document's); the number sent. */
export async function replayParkedSaves(deps: ReplayDeps): Promise<number> {
  const listed = await deps.store.listOpenSaves();
  if (!listed.ok) throw new Error(listed.error);
  const ops = await deps.store.listOps();
  const waitingCreates = new Set(
    ops.ok ? ops.value.flatMap(({ op }) => ((op.kind === "createDocument" || op.kind === "createFolder") && (op.attempts ?? 0) < OP_ATTEMPTS_LIMIT ? [op.localId] : [])) : [],
  );
  let sent = 0;
  for (const save of listed.value) {
    const { documentId } = save;
    if (documentId === deps.openDocumentId()) continue;
    if (isLocalId(documentId)) {
      if (!ops.ok || waitingCreates.has(documentId)) continue;
      await deps.store.settleSave(documentId, "orphaned");
      deps.journal("parked", { documentId, orphaned: "no chapter is waiting for it" });
      continue;
    }
    try {
      const reply = await deps.api.saveContent(documentId, { contentJson: save.contentJson, contentText: save.contentText, updatedAt: save.expectedUpdatedAt ?? null });
      if (reply.ok) {
        await deps.store.clearSave(documentId);
        sent += 1;
        deps.journal("parked", { documentId, sent: save.contentText.length });
      } else {
        // Kept on the device: the editor offers the writer the choice when the document opens.
        await deps.store.settleSave(documentId, "conflict");
        deps.journal("conflict", { documentId, reason: reply.writtenBy ? `${reply.writtenBy} changed this document` : "Document changed elsewhere" });
      }
    } catch (error) {
      if (offline(deps, error)) break;
      const attempts = (save.attempts ?? 0) + 1;
      if (attempts < SAVE_ATTEMPTS_LIMIT) {
        await deps.store.setSaveAttempts(documentId, attempts);
        deps.journal("parked", { documentId, retrying: `${attempts}/${SAVE_ATTEMPTS_LIMIT}`, reason: reasonOf(error) });
      } else {
        await deps.store.settleSave(documentId, "orphaned");
        deps.journal("parked", { documentId, orphaned: reasonOf(error) });
      }
    }
  }
  return sent;
}
