import { afterEach, describe, expect, it, vi } from "vitest";
import { manuscriptSchema } from "../schema/schema";
import { htmlToPlainParagraphs } from "./htmlToPlainParagraphs";
import { looksLikeMarkdown } from "./looksLikeMarkdown";
import { normalizePastedText } from "./normalizePastedText";
import { pastedTextToMarkdown } from "./pastedTextToMarkdown";
import { plainTextToSlice } from "./plainTextToSlice";

describe("looksLikeMarkdown", () => {
  it.each([
    ["a heading", "Intro\n## Part of it", true],
    ["a heading indented three spaces", "   #Title", true],
    ["four spaces before the hash", "    # code", false],
    ["a bullet", "* item", true],
    ["an ordered item with a parenthesis", "12) twelfth", true],
    ["a quote", "> said", true],
    ["a fence of tildes", "~~~\ncode", true],
    ["a rule", "  ***  ", true],
    ["bold", "a **strong** word", true],
    ["italic", "an *em* word", true],
    ["strikethrough", "~~gone~~", true],
    ["a code span", "run `make`", true],
    ["a link", "see [here](https://example.org)", true],
    ["plain prose", "It was late. She said — nothing… at all.", false],
    ["a dash without space", "-not a list", false],
    ["a number without a dot", "1986 was a year", false],
    ["bold across lines", "**not\nbold**", false],
    ["blank text", "  \n ", false],
  ])("%s", (_what, text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});

const FIVE_LINES = (endings: number) =>
  ["one", "two", "three", "four", "five"].map((word, index) => (index < endings ? `${word}.` : word)).join("\n");

describe("normalizePastedText", () => {
  it.each([
    ["paragraphs", "paragraphs", " a\r\n\r\n\r\n b \r\nc ", "a\n\nb\n\nc"],
    ["line-breaks", "line-breaks", "a\n b\n \n\nc\rd", "a  \nb\n\nc  \nd"],
    ["auto: Markdown as it is, line ends normalised", "auto", "# Title\r\ntext  ", "# Title\ntext"],
    ["auto: blank lines read as line breaks", "auto", "a\nb\n\nc", "a  \nb\n\nc"],
    ["auto: one line", "auto", "  just one  ", "just one"],
    ["auto: three of five lines end like sentences", "auto", FIVE_LINES(3), "one.\n\ntwo.\n\nthree.\n\nfour\n\nfive"],
    ["auto: two of five lines end like sentences", "auto", FIVE_LINES(2), "one. two. three four five"],
    ["auto: closing quotes and guillemets end sentences", "auto", "«Oui»\n“Yes”\n‘No’\nand so", "«Oui»\n\n“Yes”\n\n‘No’\n\nand so"],
  ] as const)("%s", (_what, mode, text, expected) => {
    expect(normalizePastedText(text, mode)).toBe(expected);
  });

  it.each(["paragraphs", "line-breaks", "auto"] as const)("returns white space unchanged in %s", (mode) => {
    expect(normalizePastedText(" \r\n ", mode)).toBe(" \r\n ");
  });
});

describe("htmlToPlainParagraphs", () => {
  it.each([
    ["one paragraph per top-level element", "<p>One</p><div>Two</div><h2>Three</h2>", "One\n\nTwo\n\nThree"],
    ["collapsed white space", "<p>  a \n\t b  </p>", "a b"],
    ["line breaks as plain line feeds", "<p>first <br> second<br/>third</p>", "first\nsecond\nthird"],
    ["nested elements' text, formatting dropped", "<ul><li><b>bold</b> *not escaped*</li><li>two</li></ul>", "bold *not escaped*two"],
    ["empty elements dropped and top-level text ignored", "loose<p> </p><p>kept</p>tail", "kept"],
    ["styles and scripts left out", "<style>p{}</style><p>kept</p><script>x()</script>", "kept"],
  ])("gives %s", (_what, html, expected) => {
    expect(htmlToPlainParagraphs(html)).toBe(expected);
  });

  describe("without an HTML parser", () => {
    afterEach(() => vi.unstubAllGlobals());
    it("gives nothing", () => {
      vi.stubGlobal("DOMParser", undefined);
      expect(htmlToPlainParagraphs("<p>a</p>")).toBe("");
    });
  });
});

describe("pastedTextToMarkdown", () => {
  const html = "<p>First para.</p><p>Second para.</p><p>Third para.</p>";

  it.each([
    ["auto, no blank line and HTML: the HTML's paragraphs", "First para. Second para.\nThird para.", html, "auto", "First para.\n\nSecond para.\n\nThird para."],
    ["auto with a blank line: the text", "a\n\nb", html, "auto", "a\n\nb"],
    ["auto with HTML that yields nothing: the text", "a\nb", "<p> </p>", "auto", "a b"],
    ["auto without HTML: the text", "a\nb", null, "auto", "a b"],
    ["paragraphs: the text whatever the HTML", "a\nb", html, "paragraphs", "a\n\nb"],
  ] as const)("%s", (_what, text, clipboardHtml, mode, expected) => {
    expect(pastedTextToMarkdown(text, clipboardHtml, mode)).toBe(expected);
  });
});

describe("plainTextToSlice", () => {
  const schema = manuscriptSchema();
  const shape = (text: string) => plainTextToSlice(schema, text).content.toJSON() as unknown;

  it("parts paragraphs at blank lines and keeps single line ends as hard breaks, characters literal", () => {
    expect(shape("# one\r\ntwo *x*\n\n\nthree")).toEqual([
      { type: "paragraph", attrs: { textAlign: null }, content: [{ type: "text", text: "# one" }, { type: "hardBreak" }, { type: "text", text: "two *x*" }] },
      { type: "paragraph", attrs: { textAlign: null }, content: [{ type: "text", text: "three" }] },
    ]);
  });

  it("gives an empty line only its break, and keeps a line of spaces as text", () => {
    expect(shape("\na")).toEqual([
      { type: "paragraph", attrs: { textAlign: null }, content: [{ type: "hardBreak" }, { type: "text", text: "a" }] },
    ]);
    expect(shape("a\n \nb")).toEqual([
      {
        type: "paragraph",
        attrs: { textAlign: null },
        content: [{ type: "text", text: "a" }, { type: "hardBreak" }, { type: "text", text: " " }, { type: "hardBreak" }, { type: "text", text: "b" }],
      },
    ]);
    const slice = plainTextToSlice(schema, "a");
    expect([slice.openStart, slice.openEnd]).toEqual([0, 0]);
  });
});
