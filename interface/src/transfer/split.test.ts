import { describe, expect, it } from "vitest";
import { splitDocument } from "./split";
import { markdownToDocument } from "./textImport";

const prose = (words: number) => "Lorem ipsum dolor sit amet. ".repeat(words / 5);

describe("splitting long documents", () => {
  it("cuts at the smallest level used more than once, the text before the first cut going into part one", () => {
    const chapters = Array.from({ length: 12 }, (_, i) => `## Chapter ${i + 1}\n\n${prose(4000)}`).join("\n\n");
    const document = markdownToDocument(`Front matter.\n\n# The Book\n\n${chapters}`, "book.md");
    expect(document.contentText.length).toBeGreaterThan(250_000);
    const parts = splitDocument(document)!;
    expect(parts.map((part) => part.title)).toEqual(Array.from({ length: 12 }, (_, i) => (i === 0 ? "The Book" : `Chapter ${i + 1}`)));
    expect(parts[0]!.contentText.startsWith("Front matter.\n\nThe Book\n\nChapter 1\n\n")).toBe(true);
    expect(parts[11]!.contentText.startsWith("Chapter 12\n\nLorem")).toBe(true);
    expect(parts.map((part) => part.contentText).join("\n\n")).toBe(document.contentText);
  });

  it("splits a 5 MB novel into its chapters, each whole", () => {
    const chapter = (n: number) => `## Chapter ${n}\n\n${Array.from({ length: 40 }, () => prose(120)).join("\n\n")}`;
    const novel = `# A Long Book\n\n${Array.from({ length: 200 }, (_, i) => chapter(i + 1)).join("\n\n")}`;
    expect(novel.length).toBeGreaterThan(5_000_000);
    const parts = splitDocument(markdownToDocument(novel, "long.md"))!;
    expect(parts).toHaveLength(200);
    expect(parts[199]!.title).toBe("Chapter 200");
    expect(parts.every((part) => part.contentJson.content!.length === (part.number === 1 ? 42 : 41))).toBe(true);
  });

  it.each([
    ["15000 characters with many headings", Array.from({ length: 10 }, (_, i) => `## H${i}\n\n${"x".repeat(1400)}`).join("\n\n")],
    ["a long text whose levels are each used once", `# One\n\n${prose(5000)}\n\n## Two\n\n${prose(5000)}`],
    ["a long text without headings", prose(10000)],
  ])("keeps %s whole", (_name, text) => {
    expect(splitDocument(markdownToDocument(text, "x.md"))).toBeNull();
  });
});
