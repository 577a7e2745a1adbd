import "../catalog/i18n";
import { describe, expect, it } from "vitest";
import type { ManuscriptNode } from "../manuscript/types";
import { readDocx } from "./docxImport";
import { readImportFile } from "./readFile";
import { importFixture } from "./testFixtures";
import { blockPlainText } from "./textImport";

const blockText = (block: ManuscriptNode) => blockPlainText(block);

const notes = () => readDocx(importFixture("notes.docx"), "Manuscript.docx");
const blocks = () => notes().contentJson.content as ManuscriptNode[];

describe("reading a DOCX manuscript", () => {
  it("gives headings from style names in other languages, and from outline levels past heading 6", () => {
    const headings = blocks()
      .filter((block) => block.type === "heading")
      .map((block) => [block.attrs?.level, block.content?.[0]?.text]);
    expect(headings).toEqual([
      [1, "Capitolo primo"],
      [2, "Zweiter Teil"],
      [4, "Deep"],
    ]);
  });

  it("keeps bold, italic, underline, tabs and hard breaks", () => {
    const [, marked, broken] = blocks();
    expect(marked!.content).toEqual([
      { type: "text", text: "Bold", marks: [{ type: "bold" }] },
      { type: "text", text: " and " },
      { type: "text", text: "italic", marks: [{ type: "italic" }] },
      { type: "text", text: " and " },
      { type: "text", text: "under", marks: [{ type: "underline" }] },
      { type: "text", text: "\t" },
      { type: "text", text: "tabbed" },
    ]);
    expect(broken!.content).toEqual([{ type: "text", text: "Line one" }, { type: "hardBreak" }, { type: "text", text: "line two" }]);
  });

  it("turns footnotes, endnotes and comments into labelled note references", () => {
    const references = blocks()
      .flatMap((block) => block.content ?? [])
      .filter((node) => node.type === "footnoteReference")
      .map((node) => node.attrs);
    expect(references).toEqual([
      { id: "docx-footnote-2", body: "A footnote", label: "1" },
      { id: "docx-endnote-2", body: "An endnote", label: "1" },
      { id: "docx-comment-5", body: "Ann: First thought", label: "C1" },
      { id: "docx-comment-6", body: "Second thought", label: "C2" },
      { id: "docx-footnote-2", body: "A footnote", label: "1" },
    ]);
  });

  it("follows a paragraph with its page break, and an empty paragraph with section properties with a section break only", () => {
    const tail = blocks().slice(-4).map((block) => (block.type === "pageBreak" ? `break:${String(block.attrs?.kind)}` : block.content?.[0]?.text));
    expect(tail).toEqual(["Before the page", "break:page", "break:section", "After the section"]);
  });

  it("writes the plain text with note bodies and breaks, skipping tables", () => {
    const document = notes();
    expect(document.title).toBe("Capitolo primo");
    expect(document.contentText).toBe(
      [
        "Capitolo primo",
        "Bold and italic and under\ttabbed",
        "Line one\nline two",
        "Noted [A footnote] ended [An endnote]",
        "Said [Ann: First thought] twice [Second thought] [A footnote]",
        "Zweiter Teil",
        "Deep",
        "Before the page",
        "[Page break]",
        "[Page break]",
        "After the section",
      ].join("\n\n"),
    );
    expect(document.contentText).not.toContain("In a table");
  });

  it.each([
    ["laughs.docx", "The DOCX file declares XML entities, which Penwold does not read."],
    ["not-a-document.docx", "This DOCX file does not contain a document body."],
    ["bomb.docx", /expands/],
  ])("refuses %s through the file reader", (name, reason) => {
    const read = readImportFile(name, importFixture(name));
    expect(read.ok).toBe(false);
    expect(read.ok ? "" : read.reason).toMatch(reason);
  });
});

describe("DOCX files written by other programs", () => {
  // Written from fixtures/import/sources/manuscript.md by make-real-fixtures.sh.
  it.each(["pandoc.docx", "libreoffice.docx"])("reads %s with its headings and footnotes", (name) => {
    const document = readDocx(importFixture(name), name);
    const content = document.contentJson.content as ManuscriptNode[];
    expect(content.filter((block) => block.type === "heading").map((block) => [block.attrs?.level, blockText(block)])).toEqual([
      [1, "Il porto"],
      [2, "Die Ankunft"],
      [2, "Der Abschied"],
    ]);
    const notes = content.flatMap((block) => block.content ?? []).filter((node) => node.type === "footnoteReference");
    expect(notes.map((node) => [node.attrs?.label, node.attrs?.body])).toEqual([
      ["1", "Except for the gulls."],
      ["2", "Not even a coat."],
    ]);
    expect(document.title).toBe("Il porto");
    expect(document.contentText).toContain("She arrived late, with nothing. [Not even a coat.]");
  });
});
