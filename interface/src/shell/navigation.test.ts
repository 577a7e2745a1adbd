import { describe, expect, it, vi } from "vitest";
import { seedProjects } from "../workspace/dev/seed";
import { createWorkspaceStore } from "../workspace/state/workspaceStore";
import type { TreeOperations } from "../workspace/state/treeOperations";
import { EMPTY_SELECTION, type Selection } from "../workspace/tree/selection";
import { deskSubject, goHome, revealExcerpt, selectForFolderGoal, selectForProjectGoal } from "./navigation";

const [harbour] = seedProjects();
const at = (fields: Partial<Selection>): Selection => ({ ...EMPTY_SELECTION, projectId: "harbour", ...fields });

describe("navigation", () => {
  it.each([
    ["home keeps the current document", at({ mode: "project", documentId: "ch2", folderId: "part1" }), "ch2"],
    ["home without one takes the folder's first", at({ mode: "project", documentId: null, folderId: "part1" }), "ch1"],
    ["home at the top level takes the project's first", at({ mode: "project", documentId: null }), "prologue"],
  ])("%s", (_, selection, documentId) => {
    expect(goHome(selection, harbour)).toMatchObject({ mode: "document", documentId, selectedIds: [documentId] });
  });

  it.each([
    ["a folder goal keeps a document inside the folder", at({ documentId: "int1" }), "int1"],
    ["a folder goal moves off a document outside it", at({ documentId: "prologue" }), "ch1"],
  ])("%s", (_, selection, documentId) => {
    expect(selectForFolderGoal(selection, harbour!, "part1")).toMatchObject({ folderId: "part1", documentId, mode: "document" });
  });

  it("a project goal opens the brief tab with no folder", () => {
    expect(selectForProjectGoal(at({ folderId: "part1", documentId: "ch1" }), harbour!)).toMatchObject({ folderId: null, documentId: null, mode: "project", tab: "brief" });
  });

  it("revealing an excerpt selects its document, or opens the brief tab for the brief", () => {
    const store = createWorkspaceStore(seedProjects(), { api: {} as never, log: () => undefined, now: () => 0 });
    const openTab = vi.fn(async () => undefined);
    const ops = { openTab } as unknown as TreeOperations;
    store.selection.set(at({ mode: "project", tab: "characters" }));

    const request = revealExcerpt(store, ops, { documentId: "ch2", excerpt: "nine keys", hold: true });
    expect(request).toEqual({ documentId: "ch2", excerpt: "nine keys", hold: true });
    expect(store.selection.get()).toMatchObject({ folderId: "part1", documentId: "ch2", mode: "document" });
    expect(openTab).not.toHaveBeenCalled();

    expect(revealExcerpt(store, ops, { documentId: "brief", excerpt: "harbour" })).toMatchObject({ documentId: "brief" });
    expect(openTab).toHaveBeenCalledWith("brief");
    expect(revealExcerpt(store, ops, { documentId: "nowhere" })).toBeNull();
  });

  it("the Desk's subject changes with the mode and the document, or the project without one", () => {
    const subjects = [at({ documentId: "ch1" }), at({ documentId: "ch2" }), at({ documentId: "ch2", mode: "project" }), at({ projectId: "essays", documentId: null })].map(deskSubject);
    expect(new Set(subjects).size).toBe(4);
  });
});
