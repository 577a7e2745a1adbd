import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../session/apiError";
import { deferred } from "../../session/testSupport";
import type { Api } from "../client/api";
import type { Project, ProjectPulse, WorkspacePayload } from "../records/types";
import { folder, node, project } from "../testSupport";
import { createWorkspaceStore, FOCUS_CHECK_MS, PULSE_WINDOW_MS } from "./workspaceStore";

function fakeApi(overrides: Partial<Api> = {}): Api {
  return overrides as Api;
}

const payload = (projects: Project[]): WorkspacePayload => ({ projects, userSettings: null, announcements: [], ownerId: "u" });

describe("reloads", () => {
  it("a reload that returns after a local edit is dropped", async () => {
    const before = project([node("a"), node("b")]);
    const pending = deferred<Project | null>();
    const api = fakeApi({ loadProject: () => pending.promise });
    const store = createWorkspaceStore([before], { api, log: () => undefined, now: () => 0 });
    store.selection.set((s) => ({ ...s, projectId: "p", documentId: "a" }));

    const reload = store.reloadAndSelect();
    // The writer trashes "b" while the reload is in flight.
    store.editProject("p", (p) => ({ ...p, documents: p.documents.filter((n) => n.id !== "b") }));
    pending.resolve(project([node("a"), node("b")]));
    expect(await reload).toEqual({ kind: "keep" });
    expect(store.project("p")!.documents.map((n) => n.id)).toEqual(["a"]);
  });

  it("a reload without a local edit replaces the project and selects", async () => {
    const api = fakeApi({ loadProject: async () => project([folder("f"), node("x", { parentId: "f" })]) });
    const store = createWorkspaceStore([project([node("a")])], { api, log: () => undefined, now: () => 0 });
    store.selection.set((s) => ({ ...s, projectId: "p", documentId: "a" }));
    expect(await store.reloadAndSelect(undefined, undefined, "f")).toEqual({ kind: "fresh", single: "p" });
    expect(store.selection.get()).toMatchObject({ folderId: "f", documentId: "x" });
  });

  it("a single fetch that yields nothing falls back to the whole workspace", async () => {
    const loadWorkspace = vi.fn(async () => payload([project([node("z")], { id: "q" })]));
    const api = fakeApi({ loadProject: async () => null, loadWorkspace });
    const store = createWorkspaceStore([project([node("a")])], { api, log: () => undefined, now: () => 0 });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    await store.reloadAndSelect();
    expect(loadWorkspace).toHaveBeenCalledOnce();
    expect(store.selection.get()).toMatchObject({ projectId: "q", documentId: "z" });
  });

  it.each([
    ["a network failure", new TypeError("Failed to fetch"), { kind: "offline" }],
    ["a service error", new ApiError(500, "boom"), "throws"],
  ])("%s", async (_, error, expected) => {
    const api = fakeApi({ loadProject: async () => Promise.reject(error) });
    const store = createWorkspaceStore([project([node("a")])], { api, log: () => undefined, now: () => 0 });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    if (expected === "throws") await expect(store.reloadAndSelect("a")).rejects.toBe(error);
    else await expect(store.reloadAndSelect("local:1")).resolves.toEqual(expected);
    if (expected !== "throws") expect(store.selection.get()).toMatchObject({ documentId: "local:1", selectedIds: ["local:1"] });
  });

  it("a resync replaces the list and makes reloads in flight void", async () => {
    const pending = deferred<Project | null>();
    const api = fakeApi({ loadProject: () => pending.promise, loadWorkspace: async () => payload([project([node("fresh")])]) });
    const store = createWorkspaceStore([project([node("a")])], { api, log: () => undefined, now: () => 0 });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    const reload = store.refreshQuietly();
    await store.resyncWorkspace();
    pending.resolve(project([node("stale")]));
    await reload;
    expect(store.project("p")!.documents.map((n) => n.id)).toEqual(["fresh"]);
  });
});

describe("change detection on focus", () => {
  function setup(pulses: (ProjectPulse | Error)[]) {
    let now = 1_000_000;
    const projectPulse = vi.fn(async () => {
      const next = pulses.shift()!;
      if (next instanceof Error) throw next;
      return next;
    });
    const loadProject = vi.fn(async () => project([node("a")]));
    const store = createWorkspaceStore([project([node("a")])], { api: fakeApi({ projectPulse, loadProject }), log: () => undefined, now: () => now });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    return { store, projectPulse, loadProject, advance: (ms: number) => (now += ms) };
  }

  it("reloads only when the pulse changed, at most once per 5,000 ms", async () => {
    const { store, projectPulse, loadProject, advance } = setup([
      { rows: 3, revision: "2026-01-01T00:00:00Z" },
      { rows: 3, revision: "2026-01-01T00:00:00Z" },
      { rows: 4, revision: "2026-01-01T00:00:00Z" },
      { rows: 4, revision: "2026-01-02T00:00:00Z" },
    ]);
    await store.focusCheck(false); // first pulse: nothing seen before, reload
    expect(loadProject).toHaveBeenCalledTimes(1);
    advance(FOCUS_CHECK_MS - 1);
    await store.focusCheck(false); // too soon: nothing at all
    expect(projectPulse).toHaveBeenCalledTimes(1);
    advance(1);
    await store.focusCheck(false); // same rows and revision
    expect(loadProject).toHaveBeenCalledTimes(1);
    advance(FOCUS_CHECK_MS);
    await store.focusCheck(false); // rows changed
    expect(loadProject).toHaveBeenCalledTimes(2);
    advance(FOCUS_CHECK_MS);
    await store.focusCheck(false); // later revision
    expect(loadProject).toHaveBeenCalledTimes(3);
  });

  it("a hidden page does nothing; a failed pulse counts as changed", async () => {
    const { store, projectPulse, loadProject } = setup([new ApiError(500, "down")]);
    await store.focusCheck(true);
    expect(projectPulse).not.toHaveBeenCalled();
    await store.focusCheck(false);
    expect(loadProject).toHaveBeenCalledTimes(1);
  });

  it("the writer's own save moves the revision on, so it triggers no reload", async () => {
    const { store, loadProject, advance } = setup([
      { rows: 1, revision: "2026-01-01T00:00:00Z" },
      { rows: 1, revision: "2026-01-01T00:05:00Z" },
    ]);
    await store.focusCheck(false);
    store.noteSaved("p", "2026-01-01T00:05:00Z");
    advance(FOCUS_CHECK_MS);
    await store.focusCheck(false);
    expect(loadProject).toHaveBeenCalledTimes(1);
  });

  it("after six hours without a focus reload it reloads without asking the pulse", async () => {
    const { store, projectPulse, loadProject, advance } = setup([]);
    advance(PULSE_WINDOW_MS);
    await store.focusCheck(false);
    expect(projectPulse).not.toHaveBeenCalled();
    expect(loadProject).toHaveBeenCalledTimes(1);
  });
});

describe("optimistic card edits", () => {
  const cards = (ids: string[]) => ids.map((id, i) => ({ id, sortOrder: i, name: id }));
  it.each([
    ["the given ids first, then the rest", ["c", "a"], ["c", "a", "b", "d"]],
    ["unknown ids are ignored", ["x", "d"], ["d", "a", "b", "c"]],
    ["an empty order keeps the order", [], ["a", "b", "c", "d"]],
  ])("reordering: %s", (_, ids, expected) => {
    const store = createWorkspaceStore([project([], { characters: cards(["a", "b", "c", "d"]) as never })], { api: fakeApi(), log: () => undefined, now: () => 0 });
    const before = store.token();
    store.reorderCards("p", "characters", ids);
    const after = store.project("p")!.characters;
    expect(after.map((c) => c.id)).toEqual(expected);
    expect(after.map((c) => c.sortOrder)).toEqual([0, 1, 2, 3]);
    expect(store.token()).toBe(before + 1);
  });

  it("removing nodes takes their subtree and annotations along", () => {
    const start = project([folder("f"), node("in", { parentId: "f" }), node("out")], {
      annotations: [{ id: "a1", documentId: "in" }, { id: "a2", documentId: "out" }] as never,
    });
    const store = createWorkspaceStore([start], { api: fakeApi(), log: () => undefined, now: () => 0 });
    expect([...store.removeNodes("p", ["f"])].sort()).toEqual(["f", "in"]);
    expect(store.project("p")!.documents.map((n) => n.id)).toEqual(["out"]);
    expect(store.project("p")!.annotations.map((a) => a.id)).toEqual(["a2"]);
  });
});

describe("a node after the editor's save", () => {
  it("takes the body and figures, keeps a later version it already has, and mirrors accepted saves only", () => {
    const mirrored: string[] = [];
    const device = { isReplaying: () => false, mirror: (p: Project) => mirrored.push(String(p.documents[0]?.updatedAt)), overlay: async (l: Project[]) => l, queue: async () => null };
    const store = createWorkspaceStore([project([node("a", { updatedAt: "2026-01-01T00:10:00.000Z" })])], { api: fakeApi(), device, log: () => undefined, now: () => 0 });
    const before = store.token();
    store.applyNodeContent("p", "a", { contentText: "parked", preview: "parked" });
    expect(mirrored).toEqual([]);
    store.applyNodeContent("p", "a", { contentText: "older save", updatedAt: "2026-01-01T00:05:00.000Z" });
    const a = store.project("p")!.documents[0]!;
    expect(a).toMatchObject({ contentText: "older save", preview: "parked", updatedAt: "2026-01-01T00:10:00.000Z" });
    expect(mirrored).toEqual(["2026-01-01T00:10:00.000Z"]);
    store.applyNodeContent("p", "missing", { title: "x" }); // no such node: nothing changes
    expect(store.token()).toBe(before);
  });

  it.each([
    ["one project", "loadProject"],
    ["the whole workspace", "loadWorkspace"],
  ] as const)("voids no reload of %s in flight, which lands with the writer's text laid over it", async (_, route) => {
    const fetched = project([node("a", { contentText: "old", updatedAt: "2026-01-01T00:00:00.000Z" }), node("new")]);
    const projectReply = deferred<Project | null>();
    const workspaceReply = deferred<WorkspacePayload>();
    let later: Project | null = null;
    const api = fakeApi({
      loadProject: async () => later ?? (route === "loadProject" ? projectReply.promise : null),
      loadWorkspace: async () => (later ? payload([later]) : workspaceReply.promise),
    });
    const store = createWorkspaceStore([project([node("a")])], { api, log: () => undefined, now: () => 0 });
    store.selection.set((s) => ({ ...s, projectId: "p", documentId: "a" }));

    // "Create document" reloads to select the new node; the autosave lands meanwhile.
    const reload = store.reloadAndSelect("new");
    await Promise.resolve();
    store.applyNodeContent("p", "a", { contentText: "typed", title: "Renamed", updatedAt: "2026-01-01T00:05:00.000Z" });
    if (route === "loadProject") projectReply.resolve(fetched);
    else workspaceReply.resolve(payload([fetched]));

    expect((await reload).kind).toBe("fresh");
    expect(store.project("p")!.documents.map((n) => n.id)).toEqual(["a", "new"]);
    expect(store.selection.get()).toMatchObject({ documentId: "new" });
    expect(store.project("p")!.documents[0]).toMatchObject({ contentText: "typed", title: "Renamed", updatedAt: "2026-01-01T00:05:00.000Z" });

    // Once nothing is in flight the patches are forgotten: a later reload takes what it fetches.
    later = project([node("a", { contentText: "from elsewhere", updatedAt: "2026-01-01T00:09:00.000Z" })]);
    await store.reload("p");
    expect(store.project("p")!.documents[0]).toMatchObject({ contentText: "from elsewhere" });
  });
});
