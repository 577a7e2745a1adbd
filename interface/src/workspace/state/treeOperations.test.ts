import { describe, expect, it, vi } from "vitest";
import "../../catalog/i18n";
import { ApiError } from "../../session/apiError";
import type { Api } from "../client/api";
import type { Project, WorkspacePayload } from "../records/types";
import { folder, node, project } from "../testSupport";
import { createSaveStatus } from "./saveStatus";
import { createTreeOperations } from "./treeOperations";
import { createUndoNotices } from "./undoNotice";
import { createWorkspaceStore } from "./workspaceStore";

const tree = () =>
  project([
    folder("chars", { systemRole: "characters", sortOrder: 0 }),
    folder("f", { sortOrder: 1 }),
    folder("sub", { parentId: "f", sortOrder: 5 }),
    node("f1", { parentId: "f", sortOrder: 0 }),
    node("s1", { parentId: "sub", sortOrder: 0 }),
    node("top", { sortOrder: 2 }),
  ]);

function setup(api: Partial<Api>, start: Project = tree()) {
  const fullApi = {
    loadProject: vi.fn(async () => start),
    loadWorkspace: vi.fn(async (): Promise<WorkspacePayload> => ({ projects: [start], userSettings: null, announcements: [], ownerId: "u" })),
    loadTrash: vi.fn(async () => ({ projects: [], documents: [] })),
    ...api,
  } as unknown as Api;
  const store = createWorkspaceStore([start], { api: fullApi, log: () => undefined, now: () => 0 });
  const status = createSaveStatus(() => 0);
  const undo = createUndoNotices({ setTimeout: () => 0, clearTimeout: () => undefined, now: () => 0 });
  const confirm = vi.fn(async () => true);
  const log = vi.fn();
  const ops = createTreeOperations({ api: fullApi, store, status, undo, dialogs: { confirm }, log });
  return { api: fullApi, store, status, undo, ops, confirm, log };
}

describe("where a new document goes", () => {
  it.each([
    ["the current document's parent when it is listed", { folderId: "f", documentId: "s1" }, "sub"],
    ["the selected folder when the current document is elsewhere", { folderId: "f", documentId: "top" }, "f"],
    ["the selected folder without a current document", { folderId: "sub", documentId: null }, "sub"],
    ["the top level without a folder", { folderId: null, documentId: null }, null],
    ["the top level's own document", { folderId: null, documentId: "top" }, null],
  ])("%s", async (_, selection, parentId) => {
    const createNode = vi.fn(async () => "new");
    const { ops, store } = setup({ createNode });
    store.selection.set((s) => ({ ...s, projectId: "p", ...selection }));
    await ops.newDocumentHere();
    expect(createNode).toHaveBeenCalledWith("p", { parentId, nodeKind: "document" });
  });

  it.each([
    ["a document", () => "newDocumentHere" as const, "Create profile documents from cards"],
    ["a folder", () => "newFolderHere" as const, "System folders are managed from cards"],
  ])("creating %s in a system folder is refused", async (_, which, message) => {
    const createNode = vi.fn();
    const { ops, store, status } = setup({ createNode });
    store.selection.set((s) => ({ ...s, projectId: "p", folderId: "chars" }));
    await ops[which()]();
    expect(createNode).not.toHaveBeenCalled();
    expect(status.get()).toMatchObject({ status: "error", message });
  });
});

describe("operations and their statuses", () => {
  it("a renamed folder stays selected, unless the writer went elsewhere before the rename came back", async () => {
    // Settled: the folder is selected with no current document.
    const quick = setup({ renameNode: vi.fn(async () => undefined) });
    quick.store.selection.set((s) => ({ ...s, projectId: "p", folderId: "f", documentId: "f1" }));
    await quick.ops.renameFolder("f", "Part One");
    expect(quick.store.selection.get()).toMatchObject({ folderId: "f", documentId: null });

    // Slow: meanwhile the writer opened a document at the top level.
    let answer = () => undefined as void;
    const renameNode = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
    const slow = setup({ renameNode });
    slow.store.selection.set((s) => ({ ...s, projectId: "p", folderId: "f", documentId: null }));
    const renaming = slow.ops.renameFolder("f", "Part One");
    slow.store.selection.set((s) => ({ ...s, folderId: null, documentId: "top", selectedIds: ["top"], anchorId: "top" }));
    answer();
    await renaming;
    expect(renameNode).toHaveBeenCalledWith("f", "Part One");
    expect(slow.store.selection.get()).toMatchObject({ folderId: null, documentId: "top" });

    // Slow reload: the rename came back at once, the writer moved on while the tree reloaded.
    let reloaded = () => undefined as void;
    const loadProject = vi.fn(() => new Promise<Project>((resolve) => (reloaded = () => resolve(tree()))));
    const late = setup({ renameNode: vi.fn(async () => undefined), loadProject });
    late.store.selection.set((s) => ({ ...s, projectId: "p", folderId: "f", documentId: null }));
    const again = late.ops.renameFolder("f", "Part One");
    await vi.waitFor(() => expect(loadProject).toHaveBeenCalled());
    late.store.selection.set((s) => ({ ...s, folderId: null, documentId: "top", selectedIds: ["top"], anchorId: "top" }));
    reloaded();
    await again;
    expect(late.store.selection.get()).toMatchObject({ folderId: null, documentId: "top" });
  });

  it("a created document is selected after the reload", async () => {
    const withNew = project([...tree().documents, node("n1", { parentId: "f", sortOrder: 9 })]);
    const { ops, store, status } = setup({ createNode: vi.fn(async () => "n1"), loadProject: vi.fn(async () => withNew) });
    store.selection.set((s) => ({ ...s, projectId: "p", folderId: "f", documentId: "f1" }));
    await ops.newDocumentHere();
    expect(store.selection.get()).toMatchObject({ documentId: "n1", folderId: "f" });
    expect(status.get().message).toBe("Created document");
  });

  it.each([
    ["createNode", (ops: ReturnType<typeof setup>["ops"]) => ops.createDocument("p", null), "Could not create document"],
    ["duplicateNode", (ops: ReturnType<typeof setup>["ops"]) => ops.duplicate("f1"), "Could not duplicate"],
    ["moveNodes", (ops: ReturnType<typeof setup>["ops"]) => ops.moveNodes(["top"], { parentId: "f" }), "Could not move documents"],
    ["trashNode", (ops: ReturnType<typeof setup>["ops"]) => ops.trashNode("top"), "Could not move to Trash"],
  ] as const)("a failed %s reports, logs and resyncs", async (name, run, message) => {
    const { ops, store, status, api, log } = setup({ [name]: vi.fn(async () => Promise.reject(new ApiError(500, "boom"))) });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    await run(ops);
    expect(status.get()).toMatchObject({ status: "error", message });
    expect(log).toHaveBeenCalledWith(message, expect.any(ApiError));
    expect(api.loadWorkspace).toHaveBeenCalled();
  });

  it("trashing a folder removes its subtree at once, moves the selection, and offers an undo that restores it", async () => {
    const restoreFromTrash = vi.fn(async () => "f");
    let reply: Project = project(tree().documents.filter((n) => !["f", "sub", "f1", "s1"].includes(n.id)));
    const { ops, store, undo } = setup({
      trashNode: vi.fn(async () => ["f", "sub", "f1", "s1"]),
      restoreFromTrash,
      loadProject: vi.fn(async () => reply),
    });
    store.selection.set((s) => ({ ...s, projectId: "p", folderId: "f", documentId: "f1", selectedIds: ["f1"] }));
    const trashing = ops.trashNode("f");
    expect(store.project("p")!.documents.map((n) => n.id)).toEqual(["chars", "top"]);
    expect(store.selection.get()).toMatchObject({ folderId: null, documentId: "top" });
    await trashing;
    expect(undo.notice.get()?.label).toBe('"f" moved to Trash');

    reply = tree();
    await undo.runUndo();
    expect(restoreFromTrash).toHaveBeenCalledWith("document", "f");
    expect(store.selection.get()).toMatchObject({ folderId: "f", documentId: "f1" });
    expect(undo.notice.get()).toBeNull();
  });

  it.each([
    [false, 'Move "Project" to the Trash?', "Move to Trash", "trashed", "Moved to Trash", true],
    [true, "Remove the sample project?", "Remove", "deleted", "Sample removed", false],
  ])("deleting a project (sample %s) asks first, removes it at once and reports", async (isSample, title, confirmLabel, expectKind, message, undoable) => {
    const other = project([node("o1")], { id: "q", name: "Other" });
    const start = project(tree().documents, { isSample });
    const deleteProject = vi.fn(async () => "p");
    const { ops, store, confirm, status, undo, api } = setup({
      deleteProject,
      loadProject: vi.fn(async (id: string) => (id === "q" ? other : null)),
      loadWorkspace: vi.fn(async () => ({ projects: [other], userSettings: null, announcements: [], ownerId: "u" })),
    });
    store.projects.set([start, other]);
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    const deleting = ops.deleteProject("p");
    await Promise.resolve();
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title, confirmLabel, destructive: true }));
    await deleting;
    expect(deleteProject).toHaveBeenCalledWith("p", expectKind);
    expect(store.projects.get().map((p) => p.id)).toEqual(["q"]);
    expect(store.selection.get()).toMatchObject({ projectId: "q", documentId: "o1" });
    expect(status.get().message).toBe(message);
    expect(undo.notice.get() !== null).toBe(undoable);
    expect(api.loadProject).toHaveBeenCalledWith("q");
  });

  it("a refused confirmation changes nothing", async () => {
    const deleteProject = vi.fn();
    const { ops, store, confirm } = setup({ deleteProject });
    confirm.mockResolvedValueOnce(false);
    await ops.deleteProject("p");
    expect(deleteProject).not.toHaveBeenCalled();
    expect(store.projects.get()).toHaveLength(1);
  });

  it.each([
    ["before a node sends the reorder", { targetDocumentId: "top" }, "reorderNodes", [["f1"], "top"]],
    ["inside a folder sends one move per node", { parentId: "sub" }, "moveNodes", [["f1"], "sub"]],
  ] as const)("a drop %s", async (_, target, request, args) => {
    const reorderNodes = vi.fn(async () => "f1");
    const moveNodes = vi.fn(async () => "f1");
    const { ops, store, status } = setup({ reorderNodes, moveNodes });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    await ops.moveNodes(["f1"], target);
    expect(request === "reorderNodes" ? reorderNodes : moveNodes).toHaveBeenCalledWith(...args);
    expect(request === "reorderNodes" ? moveNodes : reorderNodes).not.toHaveBeenCalled();
    expect(status.get().message).toBe("Moved documents");
  });

  it("a drop that changes nothing sends nothing", async () => {
    const moveNodes = vi.fn();
    const { ops, store } = setup({ moveNodes });
    store.selection.set((s) => ({ ...s, projectId: "p" }));
    await ops.moveNodes(["f"], { parentId: "sub" });
    expect(moveNodes).not.toHaveBeenCalled();
  });

  it.each([
    ["a new order", ["q", "p"], ["q", "p", "r"]],
    ["a partial order puts the rest after", ["r"], ["r", "p", "q"]],
  ])("reordering projects: %s", async (_, ids, expected) => {
    const reorderProjects = vi.fn(async () => undefined);
    const { ops, store } = setup({ reorderProjects });
    store.projects.set([project([], { id: "p" }), project([], { id: "q" }), project([], { id: "r" })]);
    await ops.reorderProjects(ids);
    expect(store.projects.get().map((p) => p.id)).toEqual(expected);
    expect(reorderProjects).toHaveBeenCalledWith(expected);
  });

  it("an unchanged project order sends nothing; a failed reorder is only logged", async () => {
    const reorderProjects = vi.fn(async () => Promise.reject(new ApiError(500, "x")));
    const { ops, store, log, status } = setup({ reorderProjects });
    store.projects.set([project([], { id: "p" }), project([], { id: "q" })]);
    await ops.reorderProjects(["p", "q"]);
    expect(reorderProjects).not.toHaveBeenCalled();
    await ops.reorderProjects(["q", "p"]);
    expect(log).toHaveBeenCalledWith("Could not reorder projects", expect.any(ApiError));
    expect(status.get().status).toBe("saved");
  });

  it("a created project opens on its Brief tab", async () => {
    const created = project([node("Project Brief", { title: "Project Brief" })], { id: "n", name: "New" });
    const createProject = vi.fn(async () => "n");
    const { ops, store, status } = setup({
      createProject,
      loadWorkspace: vi.fn(async () => ({ projects: [tree(), created], userSettings: null, announcements: [], ownerId: "u" })),
    });
    await ops.createProject({ name: "  New  ", kind: "essay" as never, brief: " idea " });
    expect(createProject).toHaveBeenCalledWith({ name: "New", kind: "essay", brief: "idea" });
    expect(store.selection.get()).toMatchObject({ projectId: "n", folderId: null, documentId: null, mode: "project", tab: "brief" });
    expect(status.get().message).toBe("Created project");
  });
});
