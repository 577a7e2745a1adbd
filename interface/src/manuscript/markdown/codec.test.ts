import { afterEach, describe, expect, it, vi } from "vitest";
import type { ManuscriptMark, ManuscriptNode } from "../types";
import { manuscriptToMarkdown } from "./writeMarkdown";
import { markdownToManuscript } from "./readMarkdown";

const text = (value: string, ...marks: Array<string | ManuscriptMark>): ManuscriptNode => ({
  type: "text",
  text: value,
  ...(marks.length ? { marks: marks.map((mark) => (typeof mark === "string" ? { type: mark } : mark)) } : {}),
});
const paragraph = (...content: ManuscriptNode[]): ManuscriptNode => ({ type: "paragraph", content });
const doc = (...content: ManuscriptNode[]): ManuscriptNode => ({ type: "doc", content });
const link = (href: unknown): ManuscriptMark => ({ type: "link", attrs: { href } });
const footnote = (id: string, body: string, label = ""): ManuscriptNode => ({ type: "footnoteReference", attrs: { id, body, label } });
const hardBreak: ManuscriptNode = { type: "hardBreak" };

function readText(markdown: string): string {
  return markdownToManuscript(markdown).contentText;
}

describe("text that looks like Markdown", () => {
  it.each([
    ["1. Word", "1\\. Word"],
    ["# Hash", "\\# Hash"],
    ["#word", "\\#word"],
    ["#", "\\#"],
    ["2 * 3 * 4 and snake_case", "2 \\* 3 \\* 4 and snake\\_case"],
    [">no space", "\\>no space"],
    ["-", "\\-"],
    ["10)", "10\\)"],
    ["=", "\\="],
    ["--", "\\--"],
    ["--- -", "\\--- -"],
    ["***", "\\*\\*\\*"],
    ["C++ loves ++C", "C+\\+ loves +\\+C"],
    ["a == b === c", "a =\\= b =\\=\\= c"],
    ["<em>typed</em> and </b> and <!-- not a comment -->", "\\<em>typed\\</em> and \\</b> and \\<!-- not a comment -->"],
    ["&copy; &#169; & a&b; R&D", "\\&copy; \\&#169; & a\\&b; R&D"],
    ["<3 and a < b", "<3 and a < b"],
    ["[link](x) and ![img](y)", "\\[link\\](x) and !\\[img\\](y)"],
    ["~~not struck~~", "\\~\\~not struck\\~\\~"],
    ["back\\slash \\* kept", "back\\\\slash \\\\\\* kept"],
    ["End.  Two spaces, a\ttab", "End.  Two spaces, a\ttab"],
    ["https://example.org stays text when typed as text", "https://example.org stays text when typed as text"],
    ["[^1] is text without a definition", "\\[^1\\] is text without a definition"],
  ])("%j is escaped and reads back as itself", (value, markdown) => {
    const written = manuscriptToMarkdown(doc(paragraph(text(value))));
    expect(written).toBe(markdown);
    expect(readText(written)).toBe(value);
  });

  it.each([
    ["four leading spaces, which would open a code block", "    It was a dark night.", "It was a dark night."],
    ["leading spaces after a hard break", "a\n   b", "a\nb"],
  ])("drops %s, which Markdown does not keep", (_what, value, readBack) => {
    const lines = value.split("\n");
    const inline = lines.flatMap((line, index) => (index === 0 ? [text(line)] : [hardBreak, text(line)]));
    expect(readText(manuscriptToMarkdown(doc(paragraph(...inline))))).toBe(readBack);
  });
});

describe("marks", () => {
  it.each([
    ["runs that share a mark stay inside one pair", [text("a ", "bold"), text("b", "bold", "italic"), text(" c", "bold")], "**a *b* c**"],
    ["a mark ending with a shared one closes inside it", [text("a", "bold", "italic"), text("b", "italic")], "***a**b*"],
    ["edge spaces go outside the delimiters", [text("x "), text(" y ", "italic"), text("z")], "x  *y* z"],
    ["a space-only run keeps the marks around it", [text("a", "bold"), text(" ", "bold"), text("b", "bold")], "**a b**"],
    ["link innermost, then the other marks", [text("t", link("https://e.org"), "bold", "strike")], "~~**[t](https://e.org)**~~"],
    ["two links side by side stay two", [text("a", link("https://a.org")), text("b", link("https://b.org"))], "[a](https://a.org)[b](https://b.org)"],
    ["a link target with spaces and parentheses", [text("t", link("https://e.org/a b(c)"))], "[t](https://e.org/a%20b\\(c\\))"],
    ["a link without a string target shows only its text", [text("t", link(null))], "t"],
    ["a hard break inside a marked run", [text("a", "bold"), { ...hardBreak, marks: [{ type: "bold" }] }, text("b", "bold")], "**a  \nb**"],
    ["code with a backtick", [text("a`b", "code")], "``a`b``"],
    ["code starting with a backtick", [text("`x", "code")], "`` `x ``"],
    ["code padded with spaces", [text(" x ", "code")], "`  x  `"],
    ["code is never escaped", [text("*_[\\]", "code")], "`*_[\\]`"],
    ["unknown marks leave the text as it is", [text("t", "comment")], "t"],
    ["a line feed inside text as a hard break", [text("one\n# two")], "one  \n\\# two"],
    ["code over two lines as two spans around a hard break", [text("a\nb", "code")], "`a`  \n`b`"],
  ])("%s", (_what, inline, markdown) => {
    expect(manuscriptToMarkdown(doc(paragraph(...inline)))).toBe(markdown);
  });

  it.each([
    ["punctuation closing a run before a letter", [text("Note.", "bold"), text("Then")], "<strong>Note.</strong>Then"],
    ["punctuation opening a run after a letter", [text("a"), text("(b)", "italic")], "a<em>(b)</em>"],
    ["two marks opening together after a letter", [text("a"), text("b", "bold", "strike")], "a<s>**b**</s>"],
    ["a run opening where another of the same sign closes", [text("a", "italic"), text("b", "bold")], "*a*<strong>b</strong>"],
    ["text going on with the delimiter's sign", [text("x", "highlight"), text("=y")], "<mark>x</mark>=y"],
    ["a link after an exclamation mark", [text("Wow!"), text("link", link("https://e.org"))], "Wow\\![link](https://e.org)"],
  ])("writes %s in a form that reads back", (_what, inline, markdown) => {
    expect(manuscriptToMarkdown(doc(paragraph(...inline)))).toBe(markdown);
    const back = markdownToManuscript(markdown).tree.content![0]!.content!;
    expect(back.map((node) => [node.text, (node.marks ?? []).map((mark) => mark.type)])).toEqual(
      inline.map((node) => [node.text, (node.marks ?? []).map((mark) => mark.type)]),
    );
  });

  it.each([
    ["bold", "bold"],
    ["italic", "italic"],
    ["strike", "strike"],
    ["underline", "underline"],
    ["highlight", "highlight"],
    ["superscript", "superscript"],
    ["subscript", "subscript"],
    ["code", "code"],
  ])("%s reads back on the same characters next to other text", (_what, mark) => {
    const tree = doc(paragraph(text("before "), text("marked words", mark), text(" after")));
    const back = markdownToManuscript(manuscriptToMarkdown(tree)).tree;
    expect(back.content![0]!.content).toEqual([text("before "), text("marked words", mark), text(" after")]);
  });
});

describe("footnotes in the Markdown form", () => {
  it("writes one definition for a repeated id and keeps markers unescaped", () => {
    const tree = doc(paragraph(text("a"), footnote("x", "Body_one *"), text(" b"), footnote("x", "Body_one *")));
    expect(manuscriptToMarkdown(tree)).toBe("a[^1] b[^1]\n\n[^1]: Body\\_one \\*");
  });

  it("reads a definition's escapes away, so that bodies do not grow backslashes", () => {
    const tree = doc(paragraph(text("a"), footnote("x", "1. *Ibid.* [p. 4] \\ C++")));
    const once = markdownToManuscript(manuscriptToMarkdown(tree)).tree;
    const twice = markdownToManuscript(manuscriptToMarkdown(once)).tree;
    expect(twice.content![0]!.content![1]!.attrs!.body).toBe("1. *Ibid.* [p. 4] \\ C++");
  });

  it("gives two footnotes with the same label their own definitions", () => {
    const tree = doc(paragraph(text("a"), footnote("x", "First.", "1"), text(" b"), footnote("y", "Second.", "1")));
    const back = markdownToManuscript(manuscriptToMarkdown(tree));
    expect(back.contentText).toBe("a b\n\nFootnotes:\n\n[1] First.\n\n[2] Second.");
  });

  it.each([
    ["a code span", "`x[^1]`\n\n[^1]: Body."],
    ["a code block", "```\nx[^1]\n```\n\n[^1]: Body."],
  ])("leaves a marker inside %s as text", (_what, markdown) => {
    const read = markdownToManuscript(markdown);
    expect(JSON.stringify(read.tree)).not.toContain("footnoteReference");
    expect(read.contentText).toBe("x[^1]");
  });

  it("keeps the marks of the text around a marker", () => {
    const tree = markdownToManuscript("**bold[^n] still**\n\n[^n]: Note.").tree;
    expect(tree.content![0]!.content).toEqual([
      text("bold", "bold"),
      footnote("markdown-n", "Note."),
      text(" still", "bold"),
    ]);
  });
});

describe("notes in the Markdown form", () => {
  it("leaves out annotations in state ignored", () => {
    const notes = [
      { id: "a", body: "shown", quote: "text", state: "open" },
      { id: "b", body: "hidden", quote: "text", state: "ignored" },
    ];
    expect(manuscriptToMarkdown(doc(paragraph(text("text"))), notes)).toBe("text <!-- penwold-note:a shown -->");
  });
});

describe("blocks in the Markdown form", () => {
  it.each([
    ["a heading level outside 1 to 6 as level 3", doc({ type: "heading", attrs: { level: 9 }, content: [text("H")] }), "### H"],
    ["a code block holding a fence with a longer fence", doc({ type: "codeBlock", content: [text("````\nx")] }), "`````\n````\nx\n`````"],
    ["an unknown block as its inline content", doc({ type: "figure", content: [text("caption")] }), "caption"],
    ["an ordered list with a negative start from 0", doc({ type: "orderedList", attrs: { start: -2 }, content: [{ type: "listItem", content: [paragraph(text("z"))] }] }), "0. z"],
    ["a code language without backticks or line ends", doc({ type: "codeBlock", attrs: { language: "j`s\n" }, content: [text("x")] }), "```js\nx\n```"],
    ["an ordered list with a start given as text", doc({ type: "orderedList", attrs: { start: "4" }, content: [{ type: "listItem", content: [paragraph(text("d"))] }] }), "4. d"],
  ])("writes %s", (_what, tree, markdown) => {
    expect(manuscriptToMarkdown(tree)).toBe(markdown);
  });

  it("reads a break marker standing first in a list item after an empty paragraph", () => {
    const tree = markdownToManuscript("- <!-- penwold-page-break -->\n  text").tree;
    expect(tree.content![0]!.content![0]!.content!.map((node) => node.type)).toEqual(["paragraph", "pageBreak", "paragraph"]);
  });

  it("reads a paragraph whose text is the marker as a break, as the writer's own form is read", () => {
    expect(markdownToManuscript("PENWOLD_PAGE_BREAK_MARKER:section").tree.content).toEqual([
      { type: "pageBreak", attrs: { kind: "section" } },
    ]);
  });
});

describe("markdownToManuscript", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("reads through the document it is given", () => {
    const own = document.implementation.createHTMLDocument("");
    vi.stubGlobal("document", undefined);
    expect(markdownToManuscript("*a*", { document: own }).contentText).toBe("a");
    expect(() => markdownToManuscript("*a*")).toThrow("Reading Markdown needs a DOM document");
  });

  it("reads text holding the space stand-ins, its runs of spaces collapsing", () => {
    expect(markdownToManuscript("a\uE000b  c").contentText).toBe("a\uE000b c");
  });

  // Each inline piece of the first paragraph as [text, link target or null].
  const pieces = (markdown: string) =>
    (markdownToManuscript(markdown).tree.content?.[0]?.content ?? []).map((node) => [
      node.text,
      (node.marks?.find((mark) => mark.type === "link")?.attrs?.href as string | undefined) ?? null,
    ]);

  it.each([
    ["an escape inside a bare link", "https://x.test/\\~a\\_b c", [["https://x.test/~a_b", "https://x.test/~a_b"], [" c", null]]],
    ["an escaped star at its end", "https://x.test/\\*a\\*", [["https://x.test/*a*", "https://x.test/*a*"]]],
    ["a star at its end that closes an emphasis", "*see https://x.test/a*", [["see ", null], ["https://x.test/a", "https://x.test/a"]]],
    ["an escape inside a link without a scheme", "www.example.org/\\~a", [["www.example.org/~a", "http://www.example.org/~a"]]],
    ["an escape before an e-mail address", "a\\_b@example.org", [["a_b@example.org", "mailto:a_b@example.org"]]],
  ])("reads %s as the link its unescaped text is", (_label, markdown, expected) => {
    expect(pieces(markdown)).toEqual(expected);
  });

  it("gives an empty text one empty paragraph", () => {
    expect(markdownToManuscript("  \n\n").tree).toEqual({ type: "doc", content: [{ type: "paragraph", attrs: { textAlign: null } }] });
  });
});
