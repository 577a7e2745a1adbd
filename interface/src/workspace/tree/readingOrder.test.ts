import { describe, expect, it } from "vitest";
import { folder, node, project } from "../testSupport";
import { firstDocument, readingOrder } from "./readingOrder";

const at = (iso: string) => new Date(iso);

describe("reading order", () => {
  // A small manuscript: top-level documents, two chapters with a nested part,
  // the brief and a system folder that never show.
  const p = project([
    node("brief", { title: "Project Brief", sortOrder: 0 }),
    folder("chars", { systemRole: "characters", sortOrder: 0, title: "Characters" }),
    node("profile", { parentId: "chars" }),
    folder("ch2", { sortOrder: 2 }),
    folder("ch1", { sortOrder: 1 }),
    node("prologue", { sortOrder: 5 }),
    node("c1b", { parentId: "ch1", sortOrder: 1 }),
    node("c1a", { parentId: "ch1", sortOrder: 0 }),
    folder("ch1-part", { parentId: "ch1", sortOrder: 0 }),
    node("deep", { parentId: "ch1-part", sortOrder: 0 }),
    node("sketch-inside", { parentId: "ch2", title: "Story Sketch" }),
    node("c2", { parentId: "ch2", sortOrder: 3 }),
    // Same sortOrder: the older one first, whatever the list order.
    node("late", { parentId: "ch2", sortOrder: 7, createdAt: at("2026-03-02T00:00:00Z") }),
    node("early", { parentId: "ch2", sortOrder: 7, createdAt: at("2026-03-01T00:00:00Z") }),
  ]);

  it.each([
    [
      "the top level",
      null,
      ["doc prologue 0", "sec ch1 0 2", "doc c1a 1", "doc c1b 1", "sec ch1-part 1 1", "doc deep 2", "sec ch2 0 3", "doc c2 1", "doc early 1", "doc late 1"],
    ],
    ["a folder", "ch1", ["doc c1a 0", "doc c1b 0", "sec ch1-part 0 1", "doc deep 1"]],
    ["a folder with a brief title inside", "ch2", ["doc c2 0", "doc early 0", "doc late 0"]],
  ])("%s", (_, parent, expected) => {
    const entries = readingOrder(p, parent).map((e) =>
      e.kind === "document" ? `doc ${e.node.id} ${e.depth}` : `sec ${e.node.id} ${e.depth} ${e.documentCount}`,
    );
    expect(entries).toEqual(expected);
  });

  it.each([
    ["top level: documents before sections", null, "prologue"],
    ["a folder", "ch2", "c2"],
    ["a folder with only a subfolder's documents", "ch1-part", "deep"],
  ])("first document: %s", (_, parent, expected) => {
    expect(firstDocument(p, parent)?.id).toBe(expected);
  });

  it("an empty project has no first document", () => {
    expect(firstDocument(project([node("brief", { title: "Story Sketch" })]))).toBeUndefined();
  });
});
