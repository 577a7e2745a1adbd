import { describe, expect, it, vi } from "vitest";
import "../../catalog/i18n";
import { deferred } from "../../session/testSupport";
import type { Api } from "../client/api";
import type { DocumentContent, DocumentPulse, Project, WorkspacePayload } from "../records/types";
import { createSaveStatus } from "../state/saveStatus";
import { createTreeOperations } from "../state/treeOperations";
import { createUndoNotices } from "../state/undoNotice";
import { createWorkspaceStore, FOCUS_CHECK_MS } from "../state/workspaceStore";
import { folder, node, project } from "../testSupport";
import { createContentFlow, DOCUMENT_PULSE_MS } from "./contentFlow";
import type { Timers, Visibility } from "../../lib/timers";

const T0 = "2026-03-01T10:00:00.000Z";
const T1 = "2026-03-01T10:05:00.000Z";
const T2 = "2026-03-01T10:09:00.000Z";

function body(id: string, updatedAt: string, contentText = `text of ${id}`): DocumentContent {
  return { id, contentJson: `{"type":"doc","content":[]}`, contentText, intakes: [], synopsis: null, updatedAt };
}

/** Interval timers driven by hand, and a page whose visibility the test sets. */
function manualTimers() {
  let now = Date.parse(T0);
  const intervals = new Map<number, { run: () => void; ms: number }>();
  let next = 1;
  const timers: Timers = {
    now: () => now,
    setInterval: (run, ms) => {
      intervals.set(next, { run, ms });
      return next++;
    },
    clearInterval: (handle) => intervals.delete(handle as number),
  };
  let visible = true;
  const listeners = new Set<() => void>();
  const visibility: Visibility = { isVisible: () => visible, subscribe: (l) => (listeners.add(l), () => listeners.delete(l)) };
  return {
    timers,
    visibility,
    intervals,
    tick(ms: number) {
      now += ms;
      for (const { run, ms: every } of [...intervals.values()]) if (every === ms) run();
    },
    setVisible(value: boolean) {
      visible = value;
      for (const l of listeners) l();
    },
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function tree(): Project {
  return project([
    folder("chars", { systemRole: "characters", sortOrder: 0 }),
    folder("part", { sortOrder: 1 }),
    node("profile", { parentId: "chars", updatedAt: T0 }),
    node("ch1", { parentId: "part", updatedAt: T0 }),
    node("ch2", { parentId: "part", updatedAt: T0, sortOrder: 1 }),
    node("loose", { updatedAt: T0, sortOrder: 2 }),
  ]);
}

function setup(api: Partial<Api> = {}, start: Project = tree()) {
  let served = start;
  const fullApi = {
    loadProject: vi.fn(async () => structuredClone(served)),
    loadWorkspace: vi.fn(async (): Promise<WorkspacePayload> => ({ projects: [structuredClone(served)], userSettings: null, announcements: [], ownerId: "u" })),
    loadContent: vi.fn(async (_: string, ids: string[]) =>
      ids.map((id) => body(id, String(served.documents.find((n) => n.id === id)?.updatedAt ?? T0))),
    ),
    documentPulse: vi.fn(async (id: string): Promise<DocumentPulse | null> => ({ documentId: id, updatedAt: new Date(T0), connectorActivity: null })),
    projectPulse: vi.fn(async () => ({ rows: start.documents.length, revision: T0 })),
    ...api,
  } as unknown as Api;
  const clock = manualTimers();
  const store = createWorkspaceStore([start], { api: fullApi, log: () => undefined, now: clock.timers.now });
  const status = createSaveStatus(() => 0);
  const undo = createUndoNotices({ setTimeout: () => 0, clearTimeout: () => undefined, now: () => 0 });
  const log = vi.fn();
  const ops = createTreeOperations({ api: fullApi, store, status, undo, dialogs: { confirm: async () => true }, log });
  const flow = createContentFlow({ store, ops, api: fullApi, status, log, timers: clock.timers, visibility: clock.visibility });
  const open = (documentId: string | null, selectedIds: string[] = documentId ? [documentId] : []) =>
    store.selection.set((s) => ({ ...s, projectId: "p", documentId, selectedIds }));
  return { api: fullApi, store, status, log, ops, flow, clock, open, serve: (p: Project) => (served = p) };
}

describe("bodies on demand", () => {
  it("loads the current document and the multi-selection in one request, and shows them once fresh", async () => {
    const { api, flow, open } = setup();
    flow.start();
    open("ch1", ["ch1", "ch2", "part"]);
    expect(flow.view()).toMatchObject({ document: null, isAwaitingContent: true });
    await flush();
    expect(api.loadContent).toHaveBeenCalledTimes(1);
    expect(api.loadContent).toHaveBeenCalledWith("p", ["ch1", "ch2"]);
    const view = flow.view();
    expect(view.isAwaitingContent).toBe(false);
    expect(view.document).toMatchObject({ id: "ch1", contentText: "text of ch1" });
    expect(view.selectedDocuments.map((d) => d.id)).toEqual(["ch1", "ch2"]);
    // Nothing more to load, and the same document object while nothing changed.
    open("ch1", ["ch1", "ch2", "part"]);
    await flush();
    expect(api.loadContent).toHaveBeenCalledTimes(1);
    expect(flow.view().document).toBe(view.document);
  });

  it("a body older than its node is cached but not shown, and a second load follows", async () => {
    const first = deferred<DocumentContent[]>();
    const second = deferred<DocumentContent[]>();
    const loadContent = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { flow, store, open } = setup({ loadContent });
    flow.start();
    open("ch1");
    // The node moves on while the first body is on its way.
    store.applyNodeContent("p", "ch1", { updatedAt: T1 });
    first.resolve([body("ch1", T0, "older")]);
    await flush();
    expect(flow.cache.get("ch1")?.contentText).toBe("older");
    expect(flow.view()).toMatchObject({ document: null, isAwaitingContent: true });
    expect(loadContent).toHaveBeenCalledTimes(2);
    second.resolve([body("ch1", T1, "newer")]);
    await flush();
    expect(flow.view().document).toMatchObject({ contentText: "newer" });
  });

  it("a reply for a list that changed meanwhile is dropped; a failure waits for the next change", async () => {
    const first = deferred<DocumentContent[]>();
    const loadContent = vi
      .fn()
      .mockReturnValueOnce(first.promise)
      .mockResolvedValueOnce([body("ch2", T0)])
      .mockRejectedValueOnce(new Error("down"))
      .mockResolvedValue([body("loose", T0)]);
    const { flow, open, log } = setup({ loadContent });
    flow.start();
    open("ch1");
    open("ch2");
    first.resolve([body("ch1", T0)]);
    await flush();
    expect(flow.cache.get("ch1")).toBeUndefined();
    expect(flow.view().document?.id).toBe("ch2");

    open("loose");
    await flush();
    expect(log).toHaveBeenCalledWith("Could not load the document", expect.any(Error));
    open("loose", ["loose"]); // the same list: no retry
    await flush();
    expect(loadContent).toHaveBeenCalledTimes(3);
    open("ch2");
    open("loose");
    await flush();
    expect(loadContent).toHaveBeenCalledTimes(4);
    expect(flow.view().document?.id).toBe("loose");
  });

  it("loads a body that stays older than its node once more, then waits", async () => {
    const loadContent = vi.fn(async () => [body("ch1", T0)]);
    const { flow, store, open } = setup({ loadContent });
    store.applyNodeContent("p", "ch1", { updatedAt: T1 });
    flow.start();
    open("ch1");
    for (let i = 0; i < 5; i += 1) await flush();
    expect(loadContent).toHaveBeenCalledTimes(2);
    expect(flow.view().isAwaitingContent).toBe(true);
  });
});

describe("after a save", () => {
  it("the node takes the body, its figures and the new version", async () => {
    const { flow, store, open } = setup();
    flow.start();
    open("ch1");
    await flush();
    flow.onContentSaved({ documentId: "ch1", contentJson: { type: "doc", content: [] }, contentText: "Two  words.\n\nAnd more.", title: "Chapter One", updatedAt: new Date(T1), scanState: "never_scanned" });
    const saved = store.project("p")!.documents.find((n) => n.id === "ch1")!;
    expect(new Date(saved.updatedAt).toISOString()).toBe(T1);
    expect(saved).toMatchObject({ title: "Chapter One", preview: "Two words. And more.", contentText: "Two  words.\n\nAnd more." });
    expect(saved.metrics).toMatchObject({ words: 4, sentences: 2, paragraphs: 2, lines: 2, characters: 22 });
    expect(saved.stats).toMatchObject({ words: 4, charsNoSpaces: 17 });
    expect(flow.view().document).toMatchObject({ contentText: "Two  words.\n\nAnd more.", title: "Chapter One" });

  });

  it("the writer's own save never reads as a change elsewhere at the next focus check", async () => {
    const { api, flow, store, open, clock } = setup();
    flow.start();
    open("ch1");
    await flush();
    await store.focusCheck(false);
    (api.loadProject as ReturnType<typeof vi.fn>).mockClear();
    (api.projectPulse as ReturnType<typeof vi.fn>).mockResolvedValue({ rows: tree().documents.length, revision: T1 });
    flow.onContentSaved({ documentId: "ch1", contentJson: {}, contentText: "x", title: "ch1", updatedAt: new Date(T1) });
    clock.tick(FOCUS_CHECK_MS);
    await store.focusCheck(false);
    expect(api.loadProject).not.toHaveBeenCalled();
  });

  it("a parked save changes the body and figures but keeps the version", async () => {
    const { flow, store, open } = setup();
    flow.start();
    open("ch1");
    await flush();
    flow.onContentParked({ documentId: "ch1", contentJson: { type: "doc" }, contentText: "Offline words here" });
    const parked = store.project("p")!.documents.find((n) => n.id === "ch1")!;
    expect(parked.updatedAt).toBe(T0);
    expect(parked).toMatchObject({ preview: "Offline words here", contentJson: '{"type":"doc"}' });
    expect(parked.metrics?.words).toBe(3);
  });
});

describe("the document pulse", () => {
  it("asks at once and every 15 s while visible; refreshes only for a later version", async () => {
    const documentPulse = vi.fn(async (id: string): Promise<DocumentPulse> => ({ documentId: id, updatedAt: new Date(T0), connectorActivity: null }));
    const { api, flow, open, clock, serve } = setup({ documentPulse });
    flow.start();
    open("ch1");
    await flush();
    expect(documentPulse).toHaveBeenCalledTimes(1);
    expect(api.loadProject).not.toHaveBeenCalled(); // equal to the node's version

    clock.setVisible(false);
    clock.tick(DOCUMENT_PULSE_MS);
    expect(documentPulse).toHaveBeenCalledTimes(1);

    const moved = tree();
    moved.documents = moved.documents.map((n) => (n.id === "ch1" ? { ...n, updatedAt: T2 } : n));
    serve(moved);
    documentPulse.mockResolvedValue({ documentId: "ch1", updatedAt: new Date(T2), connectorActivity: { client: "Claude", lastReadAt: new Date(T2) } });
    clock.setVisible(true); // becoming visible asks again
    await flush();
    expect(documentPulse).toHaveBeenCalledTimes(2);
    expect(api.loadProject).toHaveBeenCalledTimes(1);
    await flush();
    expect(flow.view().connectorActivity).toMatchObject({ client: "Claude" });
    // The refreshed node is newer than the cached body: it loads again.
    expect(api.loadContent).toHaveBeenCalledTimes(2);

    open("ch2"); // a new document stops the old polling
    await flush();
    expect(clock.intervals.size).toBe(1);
    flow.stop();
    expect(clock.intervals.size).toBe(0);
  });
});

describe("keeping a conflicting text", () => {
  it.each([
    ["beside the document in an ordinary folder", "ch1", "part", false],
    ["at the top level from a system folder", "profile", null, false],
    ["at the top level from the top level", "loose", null, false],
    ["beside the document, in its project, when another project is selected by the answer", "ch1", "part", true],
  ])("the copy goes %s", async (_, documentId, parentId, switched) => {
    const createNode = vi.fn(async () => "copy");
    const saveContent = vi.fn(async () => ({ ok: true, updatedAt: new Date(T1) }));
    const { flow, open, status, store } = setup({ createNode, saveContent } as never);
    flow.start();
    open(documentId);
    await flush();
    if (switched) {
      // The writer went to another project while the dialog was open.
      store.replaceProjects([...store.projects.get(), project([folder("other"), node("elsewhere", { parentId: "other" })], { id: "q" })]);
      store.selection.set((s) => ({ ...s, projectId: "q", folderId: "other", documentId: "elsewhere", selectedIds: ["elsewhere"] }));
    }
    const reports: string[] = [];
    status.subscribe(() => reports.push(status.get().message ?? ""));
    await flow.onConflictCopy({ documentId, title: "Conflict (2026-03-01 10:05:00) Chapter", contentJson: { type: "doc" }, contentText: "mine" });
    expect(createNode).toHaveBeenCalledWith("p", { parentId, nodeKind: "document", title: "Conflict (2026-03-01 10:05:00) Chapter" });
    expect(saveContent).toHaveBeenCalledWith("copy", { contentJson: { type: "doc" }, contentText: "mine" });
    expect(reports[0]).toBe("Keeping your version...");
    expect(status.get()).toMatchObject({ status: "saved", message: "Kept your version as a new document" });
  });

  it("a copy that cannot be made says so, logs, and tells the editor so it keeps the text", async () => {
    const createNode = vi.fn(async () => Promise.reject(new Error("refused")));
    const { flow, open, status, log } = setup({ createNode } as never);
    flow.start();
    open("ch1");
    await expect(flow.onConflictCopy({ documentId: "ch1", title: "Conflict", contentJson: {}, contentText: "mine" })).rejects.toThrow();
    expect(status.get()).toMatchObject({ status: "error", message: "Could not keep your version" });
    expect(log).toHaveBeenCalledWith("Could not keep the conflicting version", undefined);
  });
});

describe("renaming the open document", () => {
  it.each([
    ["saved after the rename and the reload", async () => undefined, { status: "saved", message: null }],
    ["an error when the rename fails", async () => Promise.reject(new Error("no")), { status: "error", message: "Could not rename document" }],
  ])("%s", async (_, renameNode, expected) => {
    const { flow, open, status, log, store } = setup({ renameNode: vi.fn(renameNode) } as never);
    open("ch1");
    await flow.onRename("ch1", "A better title");
    expect(status.get()).toMatchObject({ scope: "document", ...expected });
    if (expected.status === "error") expect(log).toHaveBeenCalledWith("Could not rename document", expect.any(Error));
    else expect(store.project("p")!.documents.find((n) => n.id === "ch1")!.title).toBe("ch1"); // the service's title after the reload
  });
});

describe("a new document made from the Brief tab", () => {
  const brief = () => node("brief", { title: "Project Brief", updatedAt: T0 });
  it.each([
    ["a new project, with only its brief", () => project([brief()])],
    ["a project with chapters", () => project([brief(), ...tree().documents])],
  ])("%s: the editor holds the brief, then the new document, and nothing in between or after", async (_, start) => {
    let served = start();
    const createNode = vi.fn(async () => {
      served = project([...served.documents, node("fresh", { updatedAt: T1, sortOrder: 9 })]);
      return "fresh";
    });
    const loadProject = vi.fn(async () => structuredClone(served));
    const loadContent = vi.fn(async (_: string, ids: string[]) => ids.map((id) => body(id, String(served.documents.find((n) => n.id === id)?.updatedAt ?? T0))));
    const { flow, store, ops } = setup({ createNode, loadProject, loadContent } as never, served);
    store.selection.set((s) => ({ ...s, projectId: "p", documentId: null, selectedIds: [], mode: "project", tab: "brief" }));
    flow.start();
    await flush();
    expect(flow.view().document).toMatchObject({ id: "brief" });

    // What the editor is handed and which document the selection names, at every change.
    const shown: string[] = [];
    const selected: (string | null)[] = [];
    const note = () => {
      const id = flow.view().document?.id;
      if (id && shown[shown.length - 1] !== id) shown.push(id);
      const current = store.selection.get().documentId;
      if (selected[selected.length - 1] !== current) selected.push(current);
    };
    note();
    const stops = [store.projects.subscribe(note), store.selection.subscribe(note), flow.cache.version.subscribe(note)];
    await ops.newDocumentHere();
    await flush();
    await flush();
    for (const stop of stops) stop();

    expect(shown).toEqual(["brief", "fresh"]);
    expect(selected).toEqual([null, "fresh"]);
    expect(store.selection.get()).toMatchObject({ mode: "document", documentId: "fresh" });
  });
});
