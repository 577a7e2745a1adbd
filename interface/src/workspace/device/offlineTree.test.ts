import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import "../../catalog/i18n";
import type { Api } from "../client/api";
import type { Project, WorkspacePayload } from "../records/types";
import { createSaveStatus } from "../state/saveStatus";
import { createTreeOperations } from "../state/treeOperations";
import { createUndoNotices } from "../state/undoNotice";
import { createWorkspaceStore } from "../state/workspaceStore";
import { folder, node, project } from "../testSupport";
import { createDeviceLayer } from "./deviceLayer";
import { createDeviceConnection, createDeviceStore, type DeviceStore } from "./deviceStore";
import { JOURNAL_KEY, readJournal, writeJournal } from "./journal";
import { mapSelection } from "./offlineWorkspace";
import { createReplayRunner, TYPING_WAIT_LIMIT_MS } from "./replayRunner";

const offline = () => Promise.reject(new TypeError("Failed to fetch"));
const start = (): Project => project([folder("f", { sortOrder: 0 }), folder("sub", { parentId: "f" }), node("s1", { parentId: "sub" }), node("top", { sortOrder: 1 })]);

let device: DeviceStore;
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  device = createDeviceStore(createDeviceConnection(), "alice");
});

function offlineWorkspace() {
  const api = {
    loadProject: vi.fn(offline),
    loadWorkspace: vi.fn(offline as () => Promise<WorkspacePayload>),
    loadTrash: vi.fn(async () => ({ projects: [], documents: [] })),
    createNode: vi.fn(offline),
    renameNode: vi.fn(offline),
    trashNode: vi.fn(offline),
    moveNodes: vi.fn(offline),
    reorderNodes: vi.fn(offline),
    saveContent: vi.fn(offline),
  } as unknown as Api;
  const layer = createDeviceLayer(device, () => false, () => new Date("2027-01-03T09:00:00Z"));
  const store = createWorkspaceStore([start()], { api, log: () => undefined, now: () => 0, device: layer });
  const status = createSaveStatus(() => 0);
  const undo = createUndoNotices({ setTimeout: () => 0, clearTimeout: () => undefined, now: () => 0 });
  const ops = createTreeOperations({ api, store, status, undo, dialogs: { confirm: async () => true }, log: () => undefined, device: layer });
  store.selection.set((s) => ({ ...s, projectId: "p" }));
  return { api, store, status, ops };
}

describe("tree operations offline", () => {
  it("queue in order, report success, and show the queued changes in the tree", async () => {
    const { store, ops, status } = offlineWorkspace();
    const content = { contentJson: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Rain on the glass." }] }] }, contentText: "Rain on the glass." };
    const id = await ops.createDocument("p", "f", undefined, content);
    expect(id).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(status.get().message).toBe("Created document");
    expect(store.project("p")!.documents.find((n) => n.id === id)).toMatchObject({ parentId: "f", sortOrder: Number.MAX_SAFE_INTEGER });
    await ops.renameNode("top", "Renamed on the train");
    await ops.trashNode("sub");
    await ops.moveNodes([id!], { parentId: null });

    const ops_ = await device.listOps();
    expect(ops_.ok && ops_.value.map(({ op }) => op.kind)).toEqual(["createDocument", "rename", "trash", "moveToParent"]);
    const p = store.project("p")!;
    const made = p.documents.find((n) => n.id === id)!;
    expect(made).toMatchObject({ title: "New document", parentId: null, contentText: "Rain on the glass.", scanState: "unread" });
    expect(JSON.parse(made.contentJson!)).toEqual(content.contentJson);
    expect(made.metrics?.words).toBe(4);
    expect(p.documents.find((n) => n.id === "top")!.title).toBe("Renamed on the train");
    expect(p.documents.map((n) => n.id)).not.toContain("s1");
  });

  it("a change the device cannot keep fails the operation with its error status", async () => {
    const saved = globalThis.indexedDB;
    // @ts-expect-error a page without an indexed database
    delete globalThis.indexedDB;
    device = createDeviceStore(createDeviceConnection(), "alice");
    try {
      const { ops, status } = offlineWorkspace();
      await ops.renameNode("top", "Lost?").catch((error: Error) => expect(error.message).toBe("Could not keep this change on the device"));
      await ops.createFolder("p", null);
      expect(status.get()).toMatchObject({ status: "error", message: "Could not create folder" });
    } finally {
      globalThis.indexedDB = saved;
    }
  });
});

describe("the replay runner", () => {
  it("waits while the writer types, but not past two minutes", async () => {
    let clock = 0;
    const pending: (() => void)[] = [];
    await device.parkSave({ documentId: "d1", contentJson: {}, contentText: "x" });
    const saveContent = vi.fn(async () => ({ ok: true as const, updatedAt: new Date() }));
    const runner = createReplayRunner({
      store: device,
      api: { saveContent } as never,
      openDocumentId: () => null,
      journal: () => undefined,
      log: () => undefined,
      online: () => true,
      timers: { setTimeout: (fn) => pending.push(fn), clearTimeout: () => undefined, now: () => clock },
      editorTyping: () => true,
      reportGivenUp: () => undefined,
      flushed: () => undefined,
    });
    await runner.trigger();
    // Each time the runner asks to be woken 2 s later, the clock moves on and it is woken.
    while (saveContent.mock.calls.length === 0 && clock <= TYPING_WAIT_LIMIT_MS + 10_000) {
      expect(pending).toHaveLength(1);
      pending.length = 0;
      clock += 2000;
      await runner.trigger();
    }
    expect(saveContent).toHaveBeenCalledTimes(1);
    expect(clock).toBe(TYPING_WAIT_LIMIT_MS);
  });
});

describe("small pieces", () => {
  it("the journal keeps the last 30 entries and reads an unreadable one as empty", () => {
    const storage = new Map<string, string>();
    const local = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
    for (let i = 0; i < 31; i += 1) writeJournal("parked", { i }, local);
    const entries = readJournal(local);
    expect(entries).toHaveLength(30);
    expect(entries[0]!.detail).toEqual({ i: 1 });
    storage.set(JOURNAL_KEY, "{not json");
    expect(readJournal(local)).toEqual([]);
  });

  it("the selection follows nodes made during a replay to their new ids", () => {
    const ids = new Map([["local:a", "n1"], ["local:f", "n2"]]);
    expect(mapSelection({ projectId: "p", folderId: "local:f", documentId: "local:a", selectedIds: ["local:a", "x"], anchorId: "local:a", mode: "document", tab: "brief" }, ids)).toMatchObject({
      folderId: "n2",
      documentId: "n1",
      selectedIds: ["n1", "x"],
      anchorId: "n1",
    });
  });
});
