import { describe, expect, it } from "vitest";
import { comparePaths, folderPaths, isJunkPath, normalizePath, parentPath, stripCommonRoot, titleBase } from "./paths";

describe("import paths", () => {
  it.each([
    ["Novel\\chapters\\01.md", "Novel/chapters/01.md"],
    ["///Novel//ch.md", "Novel/ch.md"],
    ["  notes.txt  ", "notes.txt"],
    ["\\\\server\\share\\a.md", "server/share/a.md"],
  ])("normalises %j to %j", (raw, want) => expect(normalizePath(raw)).toBe(want));

  it.each([
    ["__MACOSX/Novel/ch.md", true],
    ["Novel/._ch.md", true],
    ["._Novel/ch.md", true],
    ["Novel/.DS_Store", true],
    ["Thumbs.db", true],
    ["Novel/__MACOSX/ch.md", false],
    ["Novel/ch._md", false],
  ])("junk %j is %s", (path, junk) => expect(isJunkPath(path)).toBe(junk));

  it("titles and parents come from the segments", () => {
    expect(titleBase("Novel/Chapter One.MARKDOWN")).toBe("Chapter One");
    expect(titleBase("Novel/ .txt")).toBe("Imported");
    expect(titleBase("Novel/notes.docx")).toBe("notes.docx");
    expect(parentPath("a/b/c.md")).toBe("a/b");
    expect(parentPath("c.md")).toBeNull();
    expect(folderPaths(["a/b/c.md", "a/d.md", null]).sort()).toEqual(["a", "a/b"]);
  });

  it("orders by depth, then naturally without regard to case or accents", () => {
    const paths = ["b/10.md", "b/2.md", "Zed.md", "écrit.md", "alpha.md", "b/1.md"];
    expect([...paths].sort(comparePaths)).toEqual(["alpha.md", "écrit.md", "Zed.md", "b/1.md", "b/2.md", "b/10.md"]);
  });

  it("removes the shared first folder only when every path lies under it", () => {
    expect(stripCommonRoot(["Book/a.md", "Book/b/c.md"])).toEqual(["a.md", "b/c.md"]);
    expect(stripCommonRoot(["Book/a.md", "b.md"])).toEqual(["Book/a.md", "b.md"]);
    expect(stripCommonRoot(["Book/a.md", "Other/b.md"])).toEqual(["Book/a.md", "Other/b.md"]);
  });
});
