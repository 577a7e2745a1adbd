import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { ApiError } from "../../session/apiError";
import type { SaveResult } from "../records/types";
import { createDeviceConnection, createDeviceStore, DEVICE_DATABASE, type DeviceConnection, type DeviceStore, type TreeOpBody } from "./deviceStore";
import type { JournalEvent } from "./journal";
import { replayParkedSaves, replayTreeOps, type ReplayApi, type ReplayDeps } from "./replay";

interface FakeNode {
  id: string;
  projectId: string;
  parentId: string | null;
  kind: string;
  title: string;
  text: string;
  updatedAt: string;
  trashed: boolean;
}

/** The service as the replay sees it: nodes, idempotency keys, text versions, and switches to cut it off or refuse. */
function fakeService() {
  const nodes = new Map<string, FakeNode>();
  const keys = new Map<string, string>();
  const calls: string[] = [];
  let next = 1;
  let clock = 1000;
  const state = { offline: false, offlineAfter: Infinity, refuse: new Set<string>() };
  const stamp = () => new Date((clock += 1)).toISOString();
  const gate = (call: string) => {
    calls.push(call);
    if (state.offline || calls.length > state.offlineAfter) throw new TypeError("Failed to fetch");
    if ([...state.refuse].some((word) => call.includes(word))) throw new ApiError(400, "title: must be text");
  };
  const node = (id: string) => {
    const found = nodes.get(id);
    if (!found || found.trashed) throw new ApiError(404, "not found");
    return found;
  };
  const api: ReplayApi = {
    async createNode(projectId, input) {
      gate(`create ${input.title ?? ""}`);
      const known = input.idempotencyKey ? keys.get(input.idempotencyKey) : undefined;
      if (known) return known;
      if (input.parentId) node(input.parentId);
      const id = `n${next++}`;
      nodes.set(id, { id, projectId, parentId: input.parentId, kind: input.nodeKind, title: input.title ?? "New document", text: "", updatedAt: stamp(), trashed: false });
      if (input.idempotencyKey) keys.set(input.idempotencyKey, id);
      return id;
    },
    async renameNode(id, title) {
      gate(`rename ${title}`);
      node(id).title = title;
    },
    async trashNode(id) {
      gate(`trash ${id}`);
      node(id).trashed = true;
    },
    async moveNodes(ids, parentId) {
      gate(`move ${ids.join(",")}`);
      for (const id of ids) node(id).parentId = parentId;
    },
    async reorderNodes(ids) {
      gate(`reorder ${ids.join(",")}`);
    },
    async saveContent(id, input): Promise<SaveResult> {
      gate(`save ${id}`);
      const target = node(id);
      if (input.updatedAt && new Date(input.updatedAt).toISOString() !== target.updatedAt) return { ok: false, reason: "conflict", writtenBy: null };
      target.text = input.contentText;
      target.updatedAt = stamp();
      return { ok: true, updatedAt: new Date(target.updatedAt) };
    },
  };
  return { api, nodes, calls, state, live: () => [...nodes.values()].filter((n) => !n.trashed) };
}

const tree = (text: string) => ({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] });
const create = (localId: string, parentId: string | null, title: string, kind: "createDocument" | "createFolder" = "createDocument"): TreeOpBody => ({
  kind,
  localId,
  projectId: "p1",
  parentId,
  title,
  at: "2027-01-03T10:00:00.000Z",
});

let connection: DeviceConnection;
let device: DeviceStore;
let service: ReturnType<typeof fakeService>;
let journal: { event: JournalEvent; detail: Record<string, unknown> }[];
let open: string | null;

const deps = (store: DeviceStore = device): ReplayDeps => ({
  store,
  api: service.api,
  openDocumentId: () => open,
  journal: (event, detail) => journal.push({ event, detail }),
  log: () => undefined,
  online: () => true,
});

const ok = <T,>(result: { ok: true; value: T } | { ok: false; error: string }): T => {
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  connection = createDeviceConnection();
  device = createDeviceStore(connection, "alice");
  service = fakeService();
  journal = [];
  open = null;
});

describe("the device store", () => {
  it("creates its four stores, keeps one parked text per document and moves a text to its real id", async () => {
    await device.parkSave({ documentId: "d1", contentJson: tree("first"), contentText: "first", expectedUpdatedAt: "2027-01-01T00:00:00.000Z" });
    await device.parkSave({ documentId: "d1", contentJson: tree("second"), contentText: "second", expectedUpdatedAt: "2027-01-01T00:00:00.000Z" });
    await device.parkSave({ documentId: "local:a", contentJson: tree("made offline"), contentText: "made offline" });
    expect(ok(await device.listOpenSaves()).map((s) => [s.documentId, s.contentText])).toEqual([
      ["d1", "second"],
      ["local:a", "made offline"],
    ]);
    await device.moveSave("local:a", "n9");
    expect(ok(await device.readSave("local:a"))).toBeUndefined();
    expect(ok(await device.readSave("n9"))?.contentText).toBe("made offline");
    await device.settleSave("d1", "conflict");
    expect(ok(await device.listOpenSaves()).map((s) => s.documentId)).toEqual(["n9"]);
    expect(ok(await device.readSave("d1"))?.settled).toBe("conflict");
    expect(ok(await device.pendingCount())).toBe(1);

    const db = await new Promise<IDBDatabase>((resolve) => {
      const request = indexedDB.open(DEVICE_DATABASE);
      request.onsuccess = () => resolve(request.result);
    });
    expect([...db.objectStoreNames].sort()).toEqual(["epubCovers", "pendingSaves", "projects", "treeOps"]);
    db.close();
  });

  it("opens a database that lacks stores at a higher version and adds them", async () => {
    await new Promise<void>((resolve) => {
      const request = indexedDB.open(DEVICE_DATABASE, 2);
      request.onupgradeneeded = () => request.result.createObjectStore("projects", { keyPath: "projectId" });
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    expect(ok(await device.queueOp(create("local:a", null, "Chapter")))).toBeGreaterThan(0);
    const db = await new Promise<IDBDatabase>((resolve) => {
      const request = indexedDB.open(DEVICE_DATABASE);
      request.onsuccess = () => resolve(request.result);
    });
    expect(db.version).toBe(4);
    expect(db.objectStoreNames.length).toBe(4);
    db.close();
  });

  it("keeps each account's work apart: another writer on the device neither sees nor replays it", async () => {
    const bob = createDeviceStore(connection, "bob");
    await device.queueOp(create("local:a", null, "Alice's chapter"));
    await device.parkSave({ documentId: "d-alice", contentJson: tree("hers"), contentText: "hers" });
    expect(ok(await bob.pendingCount())).toBe(0);
    expect(ok(await bob.listOps())).toEqual([]);
    expect(ok(await bob.readSave("d-alice"))).toBeUndefined();
    await bob.clearSave("d-alice");
    expect(await replayTreeOps(deps(bob))).toMatchObject({ sent: 0 });
    expect(await replayParkedSaves(deps(bob))).toBe(0);
    expect(service.calls).toEqual([]);
    // Alice signs in again: her work is all still there.
    expect(ok(await device.pendingCount())).toBe(2);
  });

  it("is unavailable without an indexed database: every operation fails, none throws", async () => {
    const saved = globalThis.indexedDB;
    // @ts-expect-error the page without an indexed database
    delete globalThis.indexedDB;
    try {
      const store = createDeviceStore(createDeviceConnection(), "alice");
      expect((await store.pendingCount()).ok).toBe(false);
      expect(await store.queueOp(create("local:a", null, "x"))).toEqual({ ok: false, error: "Could not keep this change on the device" });
      expect((await store.parkSave({ documentId: "d1", contentJson: {}, contentText: "" })).ok).toBe(false);
    } finally {
      globalThis.indexedDB = saved;
    }
  });
});

describe("the tree-op replay", () => {
  it("sends ops in the order made: a document inside a folder made offline lands under the new folder with its text", async () => {
    await device.queueOp(create("local:f", null, "Part Three", "createFolder"));
    await device.queueOp(create("local:d", "local:f", "On the train"));
    await device.parkSave({ documentId: "local:d", contentJson: tree("The lid closed."), contentText: "The lid closed." });
    await device.queueOp({ kind: "rename", documentId: "local:d", title: "On the night train" });
    await device.queueOp({ kind: "moveToParent", documentIds: ["local:d"], parentId: null });

    const result = await replayTreeOps(deps());
    expect(result).toMatchObject({ sent: 4, refused: 0, givenUp: 0, interrupted: false });
    const folder = service.live().find((n) => n.title === "Part Three")!;
    const doc = service.live().find((n) => n.kind === "document")!;
    expect(result.idMap).toEqual(new Map([["local:f", folder.id], ["local:d", doc.id]]));
    expect(service.calls.slice(0, 3)).toEqual(["create Part Three", "create On the train", `save ${doc.id}`]);
    expect(doc).toMatchObject({ title: "On the night train", parentId: null, text: "The lid closed." });
    expect(ok(await device.pendingCount())).toBe(0);
    expect(journal.at(-1)).toMatchObject({ event: "flush", detail: { sent: 4, remapped: 2 } });
  });

  it("replayed again after a crash between sending and recording, it makes no duplicate", async () => {
    for (let i = 0; i < 20; i += 1) await device.queueOp(create(`local:${i}`, null, `Chapter ${i}`));
    // The first run dies after ten creates reached the service, before any was recorded.
    const snapshot = ok(await device.listOps());
    service.state.offlineAfter = 10;
    await replayTreeOps(deps());
    for (const { key, op } of snapshot) await device.updateOp(key, op);
    service.state.offlineAfter = Infinity;
    // The same queue again, twice.
    await replayTreeOps(deps());
    await replayTreeOps(deps());
    const titles = service.live().map((n) => n.title);
    expect(titles).toHaveLength(20);
    expect(new Set(titles).size).toBe(20);
    expect(titles).toEqual(Array.from({ length: 20 }, (_, i) => `Chapter ${i}`));
  });

  it("stops at a refused op until it succeeds or reaches its fifth refusal; going offline counts no refusal", async () => {
    await device.parkSave({ documentId: "x", contentJson: {}, contentText: "" });
    await device.queueOp({ kind: "rename", documentId: "missing", title: "Refused" });
    await device.queueOp(create("local:a", null, "Behind it"));

    service.state.offline = true;
    expect(await replayTreeOps(deps())).toMatchObject({ interrupted: true, refused: 0 });
    expect(ok(await device.listOps())[0]!.op.attempts).toBeUndefined();
    service.state.offline = false;

    for (let attempt = 1; attempt <= 4; attempt += 1) {
      expect(await replayTreeOps(deps())).toMatchObject({ refused: 1, givenUp: 0, interrupted: true, sent: 0 });
      expect(ok(await device.listOps())[0]!.op.attempts).toBe(attempt);
    }
    expect(service.live()).toHaveLength(0);
    expect(await replayTreeOps(deps())).toMatchObject({ refused: 1, givenUp: 1, sent: 1, interrupted: false });
    expect(service.live().map((n) => n.title)).toEqual(["Behind it"]);
    // The given-up op stays on the device, inert.
    expect(ok(await device.listOps()).map(({ op }) => op.attempts)).toEqual([5]);
    expect(ok(await device.countOpenOps())).toBe(0);
    expect(journal.filter((e) => e.event === "refused")).toHaveLength(5);
  });
});

describe("the parked-save replay", () => {
  const base = "2027-01-01T00:00:00.000Z";

  it("sends parked texts on their version, keeps a conflicting one as settled, and leaves the open document to the editor", async () => {
    service.nodes.set("d1", { id: "d1", projectId: "p1", parentId: null, kind: "document", title: "One", text: "", updatedAt: base, trashed: false });
    service.nodes.set("d2", { id: "d2", projectId: "p1", parentId: null, kind: "document", title: "Two", text: "newer elsewhere", updatedAt: "2027-01-02T00:00:00.000Z", trashed: false });
    service.nodes.set("d3", { id: "d3", projectId: "p1", parentId: null, kind: "document", title: "Open", text: "", updatedAt: base, trashed: false });
    for (const id of ["d1", "d2", "d3"]) await device.parkSave({ documentId: id, contentJson: tree(`offline ${id}`), contentText: `offline ${id}`, expectedUpdatedAt: base });
    open = "d3";

    expect(await replayParkedSaves(deps())).toBe(1);
    expect(service.nodes.get("d1")!.text).toBe("offline d1");
    expect(service.nodes.get("d2")!.text).toBe("newer elsewhere");
    const kept = ok(await device.readSave("d2"));
    expect(kept).toMatchObject({ settled: "conflict", contentText: "offline d2" });
    expect(ok(await device.readSave("d3"))?.settled).toBeUndefined();
    expect(service.calls).not.toContain("save d3");
    expect(journal.map((e) => e.event)).toEqual(["parked", "conflict"]);
  });

  it("settles a text as orphaned when its create was given up, and after three refusals", async () => {
    await device.parkSave({ documentId: "local:gone", contentJson: {}, contentText: "no chapter" });
    await device.parkSave({ documentId: "local:waiting", contentJson: {}, contentText: "its chapter is queued" });
    await device.queueOp(create("local:waiting", null, "Queued"));
    await device.parkSave({ documentId: "missing", contentJson: {}, contentText: "refused", expectedUpdatedAt: base });

    for (let round = 0; round < 3; round += 1) await replayParkedSaves(deps());
    expect(ok(await device.readSave("local:gone"))?.settled).toBe("orphaned");
    expect(ok(await device.readSave("local:waiting"))?.settled).toBeUndefined();
    expect(ok(await device.readSave("missing"))?.settled).toBe("orphaned");
    expect(journal.filter((e) => e.detail.documentId === "missing").map((e) => e.detail.retrying ?? "orphaned")).toEqual(["1/3", "2/3", "orphaned"]);
    expect(service.calls.filter((c) => c.includes("local:"))).toEqual([]);
  });
});
