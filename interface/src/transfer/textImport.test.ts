import "../catalog/i18n";
import { describe, expect, it } from "vitest";
import { readImportFile } from "./readFile";
import { isBinary, markdownToDocument, plainTextToDocument, stripInlineMarkdown, textLooksLikeMarkdown } from "./textImport";

import { importFixture as fixture } from "./testFixtures";
const enc = (text: string) => new TextEncoder().encode(text);
const texts = (doc: { contentJson: { content?: { type: string; attrs?: Record<string, unknown>; content?: { text?: string }[] }[] } }) =>
  (doc.contentJson.content ?? []).map((block) => `${block.type === "heading" ? `h${String(block.attrs?.level)}` : block.type}:${block.content?.[0]?.text ?? ""}`);

describe("the binary test", () => {
  it.each([
    ["an empty file", new Uint8Array(0), false],
    ["a zero byte", new Uint8Array([65, 0, 65]), true],
    ["9 per cent control bytes", new Uint8Array([...Array(91).fill(65), ...Array(9).fill(1)]), true],
    ["8 per cent control bytes", new Uint8Array([...Array(92).fill(65), ...Array(8).fill(20)]), false],
    ["tabs, line feeds and escapes", enc(`a\tb\nc\r\n${"plain words ".repeat(5)}\u001b[0m`), false],
  ])("%s", (_name, bytes, binary) => expect(isBinary(bytes)).toBe(binary));

  it("looks only at the first 4096 bytes", () => {
    expect(isBinary(new Uint8Array([...Array(4096).fill(65), 0]))).toBe(false);
  });
});

describe("reading one file", () => {
  it.each([
    ["old.doc", "Legacy Word documents are not supported yet."],
    ["a.RTF", "RTF import is not supported yet."],
    ["a.pdf", "PDF import is not supported yet."],
    ["a.scriv", "Import an export from Scrivener for now."],
    ["a.ulyz", "Export from Ulysses as Markdown or plain text first."],
    ["a.pages", "Export from Pages as Markdown, text, or DOCX first."],
  ])("skips %s with its message", (path, reason) => {
    expect(readImportFile(path, enc("# Text"))).toEqual({ ok: false, path, reason });
  });

  it("refuses Latin-1 text and accepts the same text in ASCII", () => {
    expect(readImportFile("cafe.txt", fixture("latin1.txt"))).toEqual({ ok: false, path: "cafe.txt", reason: "The text encoding is not supported yet." });
    const ascii = readImportFile("cafe.txt", enc("Cafe creme, deja vu.\n"));
    expect(ascii.ok && ascii.document.contentText).toBe("Cafe creme, deja vu.");
  });

  it.each([
    ["blank text", "a.md", enc(" \n\t\n"), "The file is empty."],
    ["binary without .docx", "a.txt", new Uint8Array([1, 2, 0, 3]), "The file does not look like readable text."],
    ["a .docx that is not a ZIP", "a.docx", new Uint8Array([1, 2, 0, 3]), "The file is not a readable ZIP archive."],
  ])("skips %s", (_name, path, bytes, reason) => expect(readImportFile(path, bytes)).toEqual({ ok: false, path, reason }));

  it("reads a .txt that looks like Markdown as Markdown", () => {
    const read = readImportFile("notes.txt", enc("## Scene\n\nShe said **no**."));
    expect(read.ok && texts(read.document)).toEqual(["h2:Scene", "paragraph:She said no."]);
  });
});

describe("Markdown detection", () => {
  it.each([
    ["# Title", true],
    ["   - item", true],
    ["12. Twelfth", true],
    ["see [this](http://x)", true],
    ["a __strong__ word", true],
    ["#hashtag and a - dash", false],
    ["Plain words.\n\nMore words.", false],
  ])("%j: %s", (text, yes) => expect(textLooksLikeMarkdown(text)).toBe(yes));
});

describe("converting Markdown", () => {
  it.each([
    ["![cover art](c.png) and [a link](http://x)", "cover art and a link"],
    ["`code` **bold** __strong__ *it* _em_ ~~gone~~", "code bold strong it em gone"],
    ["\\*not italic\\* and 1\\. and \\# sign", "*not italic* and 1. and # sign"],
    ["**_both_**", "both"],
  ])("strips %j", (text, want) => expect(stripInlineMarkdown(text)).toBe(want));

  it("keeps front matter as paragraph text: only headings, paragraphs and inline forms are read", () => {
    const document = markdownToDocument("---\ntitle: \"Salt\"\ntags: [sea]\n---\n\n# Chapter One\n\nMara lands.", "salt.md");
    expect(document.title).toBe("Chapter One");
    expect(document.contentText).toBe('--- title: "Salt" tags: [sea] ---\n\nChapter One\n\nMara lands.');
  });

  it("reads headings and joins paragraph lines, keeping lists and quotes as text", () => {
    const doc = markdownToDocument("\uFEFF# The *Title* ##\r\nfirst line\r\n  second line\r\n\r\n- one\n- two\n\n> quoted\n###### Six\n#Not a heading", "x.md");
    expect(texts(doc)).toEqual(["h1:The Title", "paragraph:first line second line", "paragraph:- one - two", "paragraph:> quoted", "h6:Six", "paragraph:#Not a heading"]);
    expect(doc.title).toBe("The Title");
    expect(doc.contentText).toBe("The Title\n\nfirst line second line\n\n- one - two\n\n> quoted\n\nSix\n\n#Not a heading");
  });

  it("gives an empty document one empty paragraph and a title from the file name", () => {
    const doc = markdownToDocument("![](x.png)\n\n[](target)\n", "drafts/my-first_draft.md");
    expect(doc.contentJson).toEqual({ type: "doc", content: [{ type: "paragraph" }] });
    expect(doc.title).toBe("my first draft");
    expect(doc.contentText).toBe("");
  });

  it("cuts a title longer than 90 characters to 87 and an ellipsis", () => {
    const long = `${"word ".repeat(17)}and more words here`;
    const doc = markdownToDocument(long, "x.md");
    expect(doc.title).toBe(`${long.replace(/\s+/g, " ").slice(0, 87).trim()}...`);
    expect(doc.title.length).toBeLessThanOrEqual(90);
  });
});

describe("converting plain text", () => {
  it("splits at blank lines and unwraps each piece", () => {
    const doc = plainTextToDocument("One\nwrapped   line.\r\n\r\n\n\nTwo.\n\n   \n", "a.txt");
    expect(texts(doc)).toEqual(["paragraph:One wrapped line.", "paragraph:Two."]);
    expect(doc.title).toBe("One wrapped line.");
  });
});
