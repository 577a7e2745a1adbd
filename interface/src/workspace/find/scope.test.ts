import { describe, expect, it } from "vitest";
import type { DocumentNode, Project } from "../records/types";
import { availableScope, documentsInScope } from "./scope";

const node = (id: string, parentId: string | null, title = id, nodeKind: "document" | "folder" = "document", sortOrder = 0) =>
  ({ id, parentId, title, nodeKind, sortOrder, createdAt: "2026-01-01T00:00:00Z" }) as unknown as DocumentNode;

const project = {
  id: "p",
  documents: [
    node("brief", null, "Project Brief"),
    node("part", null, "Part One", "folder", 1),
    node("ch1", "part", "Chapter 1", "document", 1),
    node("inner-brief", "part", "Project Brief", "document", 2),
    node("sub", "part", "Drafts", "folder", 3),
    node("ch2", "sub", "Chapter 2"),
    node("loose", null, "Loose", "document", 2),
  ],
} as unknown as Project;

const ids = (nodes: DocumentNode[]) => nodes.map((n) => n.id);

describe("documents in scope", () => {
  it.each([
    ["the project holds every document, the brief too", "project", null, [], ["brief", "ch1", "inner-brief", "ch2", "loose"]],
    ["a folder holds its subtree without a brief inside it", "folder", "part", [], ["ch1", "ch2"]],
    ["selected folders stand for their subtrees, without duplicates", "selection", null, ["sub", "ch2", "loose"], ["ch2", "loose"]],
    ["a selected brief is left out", "selection", null, ["brief"], []],
    ["no folder selected gives nothing", "folder", null, [], []],
  ] as const)("%s", (_name, scope, folder, selected, expected) => {
    expect(ids(documentsInScope(project, scope, folder, selected))).toEqual(expected);
  });

  it("falls back to the project when the chosen scope cannot be used", () => {
    expect([availableScope("folder", null, []), availableScope("selection", null, []), availableScope("selection", null, ["x"])]).toEqual(["project", "project", "selection"]);
  });
});
