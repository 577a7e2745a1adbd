// The device database: what the writer made while the service could not be
// reached (parked texts and queued tree changes), the last copy of each
// project, and the export covers. One database per device; every record of
// the writer's work carries the account it belongs to, and each store handle
// reads and replays only its own account's records, so that one writer's
// queued work never goes into another writer's account on the same device.
//
// Every operation resolves to a result and none throws: when the page has no
// indexed database, or it cannot be opened, the store is unavailable and each
// operation fails.

import { openDB, type IDBPDatabase } from "idb";
import type { Project } from "../records/types";

export const DEVICE_DATABASE = "penwold-offline";
export const DEVICE_STORES = ["projects", "pendingSaves", "treeOps", "epubCovers"] as const;
/** Refused sends after which a queued change stays inert. */
export const OP_ATTEMPTS_LIMIT = 5;

export const QUEUE_FAILED_MESSAGE = "Could not keep this change on the device";

export type DeviceResult<T> = { ok: true; value: T } | { ok: false; error: string };

export interface ProjectMirror {
  projectId: string;
  mirroredAt: string;
  project: Project;
  accountId: string;
}

export interface PendingSave {
  documentId: string;
  contentJson: unknown;
  contentText: string;
  /** The version the text was based on; absent for texts of nodes made offline. */
  expectedUpdatedAt?: string;
  queuedAt: string;
  attempts?: number;
  settled?: "conflict" | "orphaned";
  accountId: string;
}

export type ParkedText = Omit<PendingSave, "queuedAt" | "accountId" | "attempts" | "settled">;

export type TreeOpBody =
  | { kind: "createDocument" | "createFolder"; localId: string; projectId: string; parentId: string | null; title?: string; at: string }
  | { kind: "rename"; documentId: string; title: string }
  | { kind: "trash"; documentId: string }
  | { kind: "moveToParent"; documentIds: string[]; parentId: string | null }
  | { kind: "reorder"; documentIds: string[]; targetDocumentId: string };

export type TreeOp = TreeOpBody & { attempts?: number; accountId?: string };

export interface KeyedOp {
  key: number;
  op: TreeOp;
}

export interface DeviceStore {
  readonly accountId: string;
  parkSave(save: ParkedText): Promise<DeviceResult<void>>;
  clearSave(documentId: string): Promise<DeviceResult<void>>;
  readSave(documentId: string): Promise<DeviceResult<PendingSave | undefined>>;
  listOpenSaves(): Promise<DeviceResult<PendingSave[]>>;
  setSaveAttempts(documentId: string, attempts: number): Promise<DeviceResult<void>>;
  settleSave(documentId: string, reason: "conflict" | "orphaned"): Promise<DeviceResult<void>>;
  moveSave(localId: string, realId: string): Promise<DeviceResult<void>>;
  queueOp(op: TreeOpBody): Promise<DeviceResult<number>>;
  listOps(): Promise<DeviceResult<KeyedOp[]>>;
  countOpenOps(): Promise<DeviceResult<number>>;
  updateOp(key: number, op: TreeOp): Promise<DeviceResult<void>>;
  deleteOp(key: number): Promise<DeviceResult<void>>;
  /** Open ops plus open saves; unknown (a failure) when the store is unavailable. */
  pendingCount(): Promise<DeviceResult<number>>;
  mirror(project: Project): Promise<DeviceResult<void>>;
  readMirror(projectId: string): Promise<DeviceResult<ProjectMirror | undefined>>;
}

type Db = IDBPDatabase;

const reason = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * The shared connection to the device database of one page. It is forgotten
 * when another page upgrades the database or it closes, and after an
 * exception inside an operation; the next operation opens it again.
 */
export function createDeviceConnection() {
  let opening: Promise<Db> | null = null;

  const forget = (db?: Db) => {
    opening = null;
    try {
      db?.close();
    } catch {
      // already closed
    }
  };

  async function openAt(version: number | undefined): Promise<Db> {
    if (typeof indexedDB === "undefined") throw new Error("This page has no indexed database");
    let blocked = false;
    const db: Db = await openDB(DEVICE_DATABASE, version, {
        upgrade(upgrading) {
          for (const name of DEVICE_STORES) {
            if (upgrading.objectStoreNames.contains(name)) continue;
            if (name === "treeOps") upgrading.createObjectStore(name, { autoIncrement: true });
            else upgrading.createObjectStore(name, { keyPath: name === "pendingSaves" ? "documentId" : "projectId" });
          }
        },
        blocked() {
          blocked = true;
        },
        blocking() {
          forget(db);
        },
        terminated() {
          opening = null;
        },
      });
    if (blocked) {
      db.close();
      throw new Error("Opening the device database was blocked");
    }
    db.addEventListener("close", () => {
      opening = null;
    });
    return db;
  }

  async function open(): Promise<Db> {
    let db = await openAt(undefined);
    if (DEVICE_STORES.every((name) => db.objectStoreNames.contains(name))) return db;
    const next = Math.max(db.version, 3) + 1;
    db.close();
    db = await openAt(next);
    if (!DEVICE_STORES.every((name) => db.objectStoreNames.contains(name))) {
      db.close();
      throw new Error("The device database lacks its stores");
    }
    return db;
  }

  return {
    /** Runs one operation on the shared connection; a failure or exception yields a failed result. */
    async run<T>(operation: (db: Db) => Promise<T>): Promise<DeviceResult<T>> {
      let db: Db;
      try {
        if (!opening) opening = open();
        db = await opening;
      } catch (error) {
        opening = null;
        return { ok: false, error: reason(error) };
      }
      try {
        return { ok: true, value: await operation(db) };
      } catch (error) {
        forget(db);
        return { ok: false, error: reason(error) };
      }
    },
    close() {
      if (opening) void opening.then((db) => db.close(), () => undefined);
      opening = null;
    },
  };
}

export type DeviceConnection = ReturnType<typeof createDeviceConnection>;

/** The device store of one account over a shared connection. */
export function createDeviceStore(connection: DeviceConnection, accountId: string, now: () => Date = () => new Date()): DeviceStore {
  const mine = <T extends { accountId?: string }>(record: T | undefined): T | undefined => (record && record.accountId === accountId ? record : undefined);

  async function readOwn(db: Db, documentId: string): Promise<PendingSave | undefined> {
    return mine((await db.get("pendingSaves", documentId)) as PendingSave | undefined);
  }

  async function listOps(db: Db): Promise<KeyedOp[]> {
    const tx = db.transaction("treeOps");
    const out: KeyedOp[] = [];
    for (let cursor = await tx.store.openCursor(); cursor; cursor = await cursor.continue()) {
      const op = cursor.value as TreeOp;
      if (op.accountId === accountId) out.push({ key: cursor.key as number, op });
    }
    await tx.done;
    return out;
  }

  async function openSaves(db: Db): Promise<PendingSave[]> {
    const all = (await db.getAll("pendingSaves")) as PendingSave[];
    return all.filter((save) => save.accountId === accountId && !save.settled);
  }

  const updateSave = (documentId: string, change: (save: PendingSave) => PendingSave) =>
    connection.run(async (db) => {
      const tx = db.transaction("pendingSaves", "readwrite");
      const save = mine((await tx.store.get(documentId)) as PendingSave | undefined);
      if (save) await tx.store.put(change(save));
      await tx.done;
    });

  return {
    accountId,
    parkSave: (save) =>
      connection.run(async (db) => {
        const record: PendingSave = {
          documentId: save.documentId,
          contentJson: save.contentJson,
          contentText: save.contentText,
          ...(save.expectedUpdatedAt ? { expectedUpdatedAt: save.expectedUpdatedAt } : {}),
          queuedAt: now().toISOString(),
          accountId,
        };
        await db.put("pendingSaves", record);
      }),
    clearSave: (documentId) =>
      connection.run(async (db) => {
        const tx = db.transaction("pendingSaves", "readwrite");
        if (mine((await tx.store.get(documentId)) as PendingSave | undefined)) await tx.store.delete(documentId);
        await tx.done;
      }),
    readSave: (documentId) => connection.run((db) => readOwn(db, documentId)),
    listOpenSaves: () => connection.run(openSaves),
    setSaveAttempts: (documentId, attempts) => updateSave(documentId, (save) => ({ ...save, attempts })),
    settleSave: (documentId, settled) => updateSave(documentId, (save) => ({ ...save, settled })),
    moveSave: (localId, realId) =>
      connection.run(async (db) => {
        const tx = db.transaction("pendingSaves", "readwrite");
        const save = mine((await tx.store.get(localId)) as PendingSave | undefined);
        if (save) {
          await tx.store.put({ documentId: realId, contentJson: save.contentJson, contentText: save.contentText, queuedAt: save.queuedAt, accountId } satisfies PendingSave);
          await tx.store.delete(localId);
        }
        await tx.done;
      }),
    async queueOp(op) {
      const queued = await connection.run(async (db) => (await db.add("treeOps", { ...op, accountId })) as number);
      return queued.ok ? queued : { ok: false, error: QUEUE_FAILED_MESSAGE };
    },
    listOps: () => connection.run(listOps),
    countOpenOps: () => connection.run(async (db) => (await listOps(db)).filter(({ op }) => (op.attempts ?? 0) < OP_ATTEMPTS_LIMIT).length),
    updateOp: (key, op) =>
      connection.run(async (db) => {
        await db.put("treeOps", { ...op, accountId }, key);
      }),
    deleteOp: (key) =>
      connection.run(async (db) => {
        const tx = db.transaction("treeOps", "readwrite");
        if (mine((await tx.store.get(key)) as TreeOp | undefined)) await tx.store.delete(key);
        await tx.done;
      }),
    pendingCount: () =>
      connection.run(async (db) => {
        const ops = (await listOps(db)).filter(({ op }) => (op.attempts ?? 0) < OP_ATTEMPTS_LIMIT).length;
        return ops + (await openSaves(db)).length;
      }),
    mirror: (project) =>
      connection.run(async (db) => {
        await db.put("projects", { projectId: project.id, mirroredAt: now().toISOString(), project, accountId } satisfies ProjectMirror);
      }),
    readMirror: (projectId) => connection.run(async (db) => mine((await db.get("projects", projectId)) as ProjectMirror | undefined)),
  };
}
