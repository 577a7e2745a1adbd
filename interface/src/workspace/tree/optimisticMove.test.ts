import { describe, expect, it } from "vitest";
import { folder, node, places, project } from "../testSupport";
import { optimisticMove, type DropTarget } from "./optimisticMove";

// a (folder) > a1, a2, b (folder) > b1 ; top: x, y ; sys (system folder)
const base = () =>
  project([
    folder("a", { sortOrder: 0 }),
    folder("b", { parentId: "a", sortOrder: 2 }),
    node("a1", { parentId: "a", sortOrder: 0 }),
    node("a2", { parentId: "a", sortOrder: 1 }),
    node("b1", { parentId: "b", sortOrder: 0 }),
    node("x", { sortOrder: 1 }),
    node("y", { sortOrder: 2 }),
    folder("sys", { systemRole: "characters", sortOrder: 3 }),
  ]);

describe("optimistic move", () => {
  it.each<[string, string[], DropTarget]>([
    ["a folder onto its own descendant", ["a"], { parentId: "b" }],
    ["a folder before its own child", ["a"], { targetDocumentId: "a1" }],
    ["a folder into itself", ["a"], { parentId: "a" }],
    ["into a system folder", ["x"], { parentId: "sys" }],
    ["into a document", ["x"], { parentId: "y" }],
    ["before a node that does not exist", ["x"], { targetDocumentId: "nope" }],
    ["a system folder", ["sys"], { parentId: "a" }],
    ["nothing that exists", ["ghost"], { parentId: null }],
  ])("%s changes nothing", (_, ids, target) => {
    const p = base();
    expect(optimisticMove(p, ids, target)).toBe(p);
  });

  it.each<[string, string[], DropTarget, Record<string, string>]>([
    [
      "a drop before a node takes its index and renumbers both parents",
      ["a2"],
      { targetDocumentId: "x" },
      { a: "-/0", a2: "-/1", x: "-/2", y: "-/3", sys: "-/4", a1: "a/0", b: "a/1", b1: "b/0" },
    ],
    [
      "a drop inside a folder goes to the end",
      ["x"],
      { parentId: "a" },
      { a: "-/0", y: "-/1", sys: "-/2", a1: "a/0", a2: "a/1", b: "a/2", x: "a/3", b1: "b/0" },
    ],
    [
      "a drop at the top level end",
      ["b1"],
      { parentId: null },
      { a: "-/0", x: "-/1", y: "-/2", sys: "-/3", b1: "-/4", a1: "a/0", a2: "a/1", b: "a/2" },
    ],
    [
      "several nodes keep their current order",
      ["y", "a1"],
      { targetDocumentId: "b1" },
      { a: "-/0", x: "-/1", sys: "-/2", a2: "a/0", b: "a/1", a1: "b/0", y: "b/1", b1: "b/2" },
    ],
    [
      "a parent dragged with its child moves only the parent",
      ["b1", "b"],
      { targetDocumentId: "x" },
      { a: "-/0", b: "-/1", x: "-/2", y: "-/3", sys: "-/4", a1: "a/0", a2: "a/1", b1: "b/0" },
    ],
    [
      "reordering inside the same folder",
      ["a2"],
      { targetDocumentId: "a1" },
      { a: "-/0", x: "-/1", y: "-/2", sys: "-/3", a2: "a/0", a1: "a/1", b: "a/2", b1: "b/0" },
    ],
  ])("%s", (_, ids, target, expected) => {
    const moved = optimisticMove(base(), ids, target);
    expect(places(moved)).toEqual(expected);
  });

  it("leaves the nodes in sibling order after the move", () => {
    const moved = optimisticMove(base(), ["y"], { targetDocumentId: "x" });
    const top = moved.documents.filter((n) => n.parentId === null).map((n) => n.id);
    expect(top).toEqual(["a", "y", "x", "sys"]);
  });
});
