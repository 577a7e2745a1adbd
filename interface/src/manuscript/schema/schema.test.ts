import { describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import { DOMParser as SchemaDomParser, DOMSerializer } from "@tiptap/pm/model";
import { manuscriptExtensions } from "./extensions";
import { manuscriptSchema } from "./schema";

const schema = manuscriptSchema();

function html(json: unknown): string {
  const doc = schema.nodeFromJSON(json);
  const holder = document.createElement("div");
  holder.appendChild(DOMSerializer.fromSchema(schema).serializeFragment(doc.content));
  return holder.innerHTML;
}

function parse(markup: string): unknown {
  const holder = document.createElement("div");
  holder.innerHTML = markup;
  return SchemaDomParser.fromSchema(schema).parse(holder).toJSON();
}

describe("the program's own HTML forms", () => {
  it.each([
    [
      "a page break",
      { type: "pageBreak" },
      '<div data-penwold-page-break="true" data-penwold-break-kind="page" data-label="Page break" class="penwold-page-break" contenteditable="false"></div>',
    ],
    [
      "a section break",
      { type: "pageBreak", attrs: { kind: "section" } },
      '<div data-penwold-page-break="true" data-penwold-break-kind="section" data-label="Section break" class="penwold-page-break" contenteditable="false"></div>',
    ],
  ])("writes %s", (_what, node, expected) => {
    expect(html({ type: "doc", content: [node] })).toBe(expected);
  });

  it.each([
    [
      "a footnote with a body",
      { id: "f1", body: "A “note” & more", label: "3" },
      '<sup data-penwold-footnote="true" class="penwold-footnote-reference" data-footnote-id="f1" data-footnote-body="A “note” &amp; more" data-footnote-label="3" title="A “note” &amp; more">3</sup>',
    ],
    [
      "a footnote without a body",
      { id: null, body: "", label: "" },
      '<sup data-penwold-footnote="true" class="penwold-footnote-reference" data-footnote-id="" data-footnote-body="" data-footnote-label="" title="Footnote"></sup>',
    ],
  ])("writes %s", (_what, attrs, expected) => {
    const doc = { type: "doc", content: [{ type: "paragraph", content: [{ type: "footnoteReference", attrs }] }] };
    expect(html(doc)).toBe(`<p>${expected}</p>`);
  });

  it.each([
    ["a break without a kind as a page break", "<div data-penwold-page-break></div>", { type: "pageBreak", attrs: { kind: "page" } }],
    ["an unknown kind as a page break", '<div data-penwold-page-break="1" data-penwold-break-kind="chapter"></div>', { type: "pageBreak", attrs: { kind: "page" } }],
    ["a section break", '<div data-penwold-page-break data-penwold-break-kind="section">text</div>', { type: "pageBreak", attrs: { kind: "section" } }],
  ])("reads %s", (_what, markup, node) => {
    expect(parse(markup)).toEqual({ type: "doc", content: [node] });
  });

  it("reads a footnote with missing body and label as empty, and a plain sup as superscript", () => {
    expect(parse('<p>a<sup data-penwold-footnote data-footnote-id="x">9</sup><sup>2</sup></p>')).toEqual({
      type: "doc",
      content: [
        {
          type: "paragraph",
          attrs: { textAlign: null },
          content: [
            { type: "text", text: "a" },
            { type: "footnoteReference", attrs: { id: "x", body: "", label: "" } },
            { type: "text", marks: [{ type: "superscript" }], text: "2" },
          ],
        },
      ],
    });
  });

  it.each([
    ["a paragraph", '<p style="text-align: right">r</p>', "right"],
    ["a heading", '<h2 style="text-align:justify">j</h2>', "justify"],
    ["an unknown alignment", '<p style="text-align: start">s</p>', null],
  ])("reads the alignment of %s from its style", (_what, markup, align) => {
    const doc = parse(markup) as { content: Array<{ attrs: { textAlign: unknown } }> };
    expect(doc.content[0]!.attrs.textAlign).toBe(align);
  });
});

describe("the editor on the manuscript extensions", () => {
  it("keeps a paragraph after a last block that is not one", () => {
    const editor = new Editor({ extensions: manuscriptExtensions() });
    try {
      editor.commands.setContent({ type: "doc", content: [{ type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: "T" }] }] });
      const blocks = editor.getJSON().content ?? [];
      expect(blocks.map((block) => block.type)).toEqual(["heading", "paragraph"]);
      expect(editor.extensionManager.extensions.some((extension) => extension.name === "undoRedo")).toBe(false);
    } finally {
      editor.destroy();
    }
  });
});
