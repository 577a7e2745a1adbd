import { describe, expect, it } from "vitest";
import { folder, node, project } from "../testSupport";
import { clickDocument, EMPTY_SELECTION, selectAfterReload, toggleFolderDocuments, type Selection, type SelectRequest } from "./selection";

const tree = (id = "p") =>
  project(
    [
      node("brief", { title: "Project Brief", sortOrder: 0, projectId: id }),
      folder("f", { sortOrder: 1, projectId: id }),
      node("f1", { parentId: "f", sortOrder: 0, projectId: id }),
      node("f2", { parentId: "f", sortOrder: 1, projectId: id }),
      folder("g", { sortOrder: 2, projectId: id }),
      node("g1", { parentId: "g", sortOrder: 0, projectId: id }),
      node("top", { sortOrder: 3, projectId: id }),
    ],
    { id },
  );

const current = (fields: Partial<Selection>): Selection => ({ ...EMPTY_SELECTION, projectId: "p", ...fields });

describe("selection after a reload", () => {
  const p = tree("p");
  const q = tree("q");
  it.each<[string, Partial<Selection>, SelectRequest, string | null, Partial<Selection>]>([
    ["keeps the current document", { folderId: "f", documentId: "f2" }, {}, "p", { folderId: "f", documentId: "f2" }],
    ["a deleted current document falls back to the folder's first", { folderId: "f", documentId: "gone" }, {}, "p", { folderId: "f", documentId: "f1" }],
    ["a deleted current folder is cleared", { folderId: "gone", documentId: "gone" }, {}, "p", { folderId: null, documentId: "top" }],
    ["an explicit null clears the document", { folderId: "f", documentId: "f2" }, { documentId: null }, "p", { documentId: null, selectedIds: [] }],
    ["an explicit null folder clears the folder", { folderId: "f", documentId: "f2" }, { folderId: null }, "p", { folderId: null, documentId: "f2" }],
    ["the brief is never selected when asked for", {}, { documentId: "brief" }, "p", { documentId: null }],
    ["the brief as current document is replaced", { documentId: "brief" }, {}, "p", { documentId: "top" }],
    ["a given document becomes the anchor and the only selected", { selectedIds: ["f1", "f2"] }, { documentId: "g1" }, "p", { documentId: "g1", selectedIds: ["g1"], anchorId: "g1" }],
    ["a whole-list reload selects a given project", {}, { projectId: "q" }, null, { projectId: "q" }],
    ["a whole-list reload without the given project selects none", {}, { projectId: "gone" }, null, { projectId: null, documentId: null }],
    ["a whole-list reload keeps the current project", { projectId: "q" }, {}, null, { projectId: "q" }],
    ["a whole-list reload falls back to the first project", { projectId: "gone" }, {}, null, { projectId: "p", documentId: "top" }],
  ])("%s", (_, before, want, single, expected) => {
    const next = selectAfterReload([p, q], current({ mode: "project", ...before }), want, single);
    expect(next).toMatchObject({ mode: "document", ...expected });
  });

  it("the project view keeps folder and document but never derives a first document", () => {
    const next = selectAfterReload([p], current({ folderId: "f", documentId: "gone" }), {}, "p", "project");
    expect(next).toMatchObject({ folderId: "f", documentId: null, mode: "project" });
  });
});

describe("clicks in the documents column", () => {
  const p = tree();
  it.each<[string, Partial<Selection>, string, { toggle: boolean; range: boolean }, Partial<Selection>]>([
    ["a plain click selects one", { selectedIds: ["f1", "f2"], documentId: "f1" }, "f2", { toggle: false, range: false }, { selectedIds: ["f2"], documentId: "f2", anchorId: "f2" }],
    ["Cmd adds", { selectedIds: ["f1"], documentId: "f1", anchorId: "f1" }, "f2", { toggle: true, range: false }, { selectedIds: ["f1", "f2"], documentId: "f2" }],
    ["Cmd removes", { selectedIds: ["f1", "f2"], documentId: "f2", anchorId: "f2" }, "f2", { toggle: true, range: false }, { selectedIds: ["f1"], documentId: "f1" }],
    [
      "Shift selects the range along the reading order of the folder",
      { folderId: null, selectedIds: ["f1"], documentId: "f1", anchorId: "f1" },
      "g1",
      { toggle: false, range: true },
      { selectedIds: ["f1", "f2", "g1"], documentId: "g1", anchorId: "f1" },
    ],
    [
      "Shift upwards",
      { folderId: null, selectedIds: ["g1"], documentId: "g1", anchorId: "g1" },
      "f2",
      { toggle: false, range: true },
      { selectedIds: ["f2", "g1"], documentId: "f2" },
    ],
    [
      "Shift with the anchor in another folder selects just the clicked document",
      { folderId: "g", selectedIds: ["f1"], documentId: "f1", anchorId: "f1" },
      "g1",
      { toggle: false, range: true },
      { selectedIds: ["g1"], documentId: "g1" },
    ],
    ["Shift without an anchor selects just the clicked document", { folderId: null }, "f2", { toggle: false, range: true }, { selectedIds: ["f2"], documentId: "f2" }],
  ])("%s", (_, before, clicked, keys, expected) => {
    expect(clickDocument(current(before), p, clicked, keys)).toMatchObject(expected);
  });
});

describe("shift-clicking a folder", () => {
  const p = tree();
  it.each<[string, string[], string, string[], string | null]>([
    ["adds the missing documents of the subtree", ["top"], "f", ["top", "f1", "f2"], "top"],
    ["adds only what is missing", ["f2"], "f", ["f2", "f1"], "f2"],
    ["removes them when all are selected", ["f1", "top", "f2"], "f", ["top"], "top"],
    ["an emptied selection leaves no current document", ["g1"], "g", [], null],
  ])("%s", (_, selectedIds, folderId, expected, currentId) => {
    const next = toggleFolderDocuments(current({ selectedIds, documentId: selectedIds[0] ?? null }), p, folderId);
    expect(next.selectedIds).toEqual(expected);
    expect(next.documentId).toBe(currentId);
    expect(next.anchorId).toBe(currentId);
  });
});
