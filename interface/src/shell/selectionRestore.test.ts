import { describe, expect, it } from "vitest";
import { seedProjects } from "../workspace/dev/seed";
import { restoreSelection, type StoredSelection } from "./selectionRestore";

const stored = (fields: Partial<StoredSelection>): StoredSelection => ({
  projectId: null,
  documentId: null,
  folderId: null,
  selectionMode: null,
  projectTab: null,
  ...fields,
});

describe("restoring the stored selection", () => {
  const projects = seedProjects();

  it.each([
    ["nothing stored: the first project and its first document", null, { projectId: "harbour", documentId: "prologue", folderId: null, mode: "document", tab: "brief" }],
    ["a deleted project: the first project and its first document", stored({ projectId: "gone", documentId: "ch2", folderId: "part1" }), { projectId: "harbour", documentId: "prologue", folderId: null, mode: "document" }],
    ["everything still there", stored({ projectId: "harbour", folderId: "part1", documentId: "ch2", selectionMode: "document" }), { folderId: "part1", documentId: "ch2", mode: "document" }],
    ["a vanished document: the folder's first in reading order", stored({ projectId: "harbour", folderId: "part1", documentId: "gone" }), { folderId: "part1", documentId: "ch1" }],
    ["a folder id that is a document is no folder", stored({ projectId: "harbour", folderId: "ch1", documentId: "ch3" }), { folderId: null, documentId: "ch3" }],
    ["the brief is not a selectable document", stored({ projectId: "harbour", documentId: "brief" }), { documentId: "prologue" }],
    ["a project without documents opens in project mode", stored({ projectId: "essays", selectionMode: "document" }), { projectId: "essays", documentId: null, mode: "project" }],
    ["project mode is kept", stored({ projectId: "harbour", selectionMode: "project", projectTab: "characters" }), { mode: "project", tab: "characters" }],
    ["periods is restored", stored({ projectId: "harbour", selectionMode: "project", projectTab: "periods" }), { mode: "project", tab: "periods" }],
    ["story-bible is restored", stored({ projectId: "harbour", selectionMode: "project", projectTab: "story-bible" }), { tab: "story-bible" }],
    ["an unknown tab falls back to brief", stored({ projectId: "harbour", selectionMode: "project", projectTab: "timeline" }), { tab: "brief" }],
    ["an unknown mode with a document is document mode", stored({ projectId: "harbour", selectionMode: "gallery" }), { mode: "document" }],
  ])("%s", (_, want, expected) => {
    expect(restoreSelection(projects, want)).toMatchObject(expected);
  });

  it("without projects nothing is selected", () => {
    expect(restoreSelection([], stored({ projectId: "harbour", documentId: "ch1" }))).toMatchObject({ projectId: null, documentId: null, selectedIds: [] });
  });
});
