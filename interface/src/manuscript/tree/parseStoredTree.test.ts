import { describe, expect, it } from "vitest";
import { parseStoredTree } from "./parseStoredTree";

const EMPTY = { type: "doc", content: [{ type: "paragraph" }] };

const reference = (attrs?: Record<string, unknown>) => ({ type: "footnoteReference", ...(attrs ? { attrs } : {}) });
const docOf = (...inline: unknown[]) => JSON.stringify({ type: "doc", content: [{ type: "paragraph", content: inline }] });

describe("parseStoredTree", () => {
  it.each([
    ["an empty text", ""],
    ["white space", "  \n"],
    ["null", "null"],
    ["broken JSON", '{"type":"doc",'],
    ["a list", "[]"],
    ["a number", "42"],
    ["a node that is not a document", '{"type":"paragraph"}'],
    ["a document without blocks", '{"type":"doc","content":[]}'],
  ])("loads %s as one empty paragraph", (_what, stored) => {
    expect(parseStoredTree(stored, "")).toEqual(EMPTY);
    expect(parseStoredTree(stored, null)).toEqual(EMPTY);
  });

  it("keeps a complete tree exactly as stored, unknown attributes and key order included", () => {
    const stored =
      '{"content":[{"type":"heading","attrs":{"level":2,"extra":true},"content":[{"type":"text","text":"A"}]},' +
      '{"type":"paragraph","content":[{"type":"footnoteReference","attrs":{"label":"4","body":"B","id":"x"}}]}],"type":"doc"}';
    const loaded = parseStoredTree(stored, "A\n\nFootnotes:\n\n[1] Other");
    expect(JSON.stringify(loaded)).toBe(stored);
  });

  it("leaves a heading without a level at the default", () => {
    const stored = '{"type":"doc","content":[{"type":"heading","content":[{"type":"text","text":"A"}]}]}';
    expect(JSON.stringify(parseStoredTree(stored, ""))).toBe(stored);
  });

  it.each([
    ["level null", null],
    ["level 2.5", 2.5],
    ["level -1", -1],
  ])("gives a heading with %s level 3", (_what, level) => {
    const stored = JSON.stringify({ type: "doc", content: [{ type: "heading", attrs: { level } }] });
    expect(parseStoredTree(stored, "").content![0]!.attrs!.level).toBe(3);
  });

  it.each([
    {
      what: "an appendix that opens the text",
      text: "Footnotes:\n\n[1] Only",
      bodies: ["Only", ""],
    },
    {
      what: "the last appendix when the text itself holds one",
      text: "Draft\n\nFootnotes:\n\n[1] Quoted in the text\n\nMore\n\nFootnotes:\n\n[1] Real",
      bodies: ["Real", ""],
    },
    {
      what: "entries with several spaces and CRLF line ends",
      text: "Text\r\n\r\nFootnotes:\r\n\r\n[1]    Spaced  \r\n\r\n[12] Twelfth",
      bodies: ["Spaced", "Twelfth"],
    },
    {
      what: "a heading without a blank line before it, which is no appendix",
      text: "Text\nFootnotes:\n\n[1] Not read",
      bodies: ["", ""],
    },
  ])("completes bodies from $what", ({ text, bodies }) => {
    const loaded = parseStoredTree(docOf(reference(), reference({ body: "" })), text);
    const refs = loaded.content![0]!.content!;
    expect(refs.map((ref) => ref.attrs?.body)).toEqual(bodies);
    expect(refs.map((ref) => [ref.attrs?.id, ref.attrs?.label])).toEqual([
      ["fallback-1", "1"],
      ["fallback-2", "2"],
    ]);
  });

  it("counts every reference, repeated or complete, for the fallback ordinal", () => {
    const loaded = parseStoredTree(docOf(reference({ id: "a", body: "A", label: "1" }), reference()), "x\n\nFootnotes:\n\n[1] A\n\n[2] B");
    expect(loaded.content![0]!.content![1]!.attrs).toEqual({ id: "fallback-2", body: "B", label: "2" });
  });

  it("does not change the parsed input of a repaired tree's untouched branches", () => {
    const stored = JSON.stringify({
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "same" }] },
        { type: "heading", attrs: { level: 9 } },
      ],
    });
    const loaded = parseStoredTree(stored, "");
    expect(loaded.content![0]).toEqual({ type: "paragraph", content: [{ type: "text", text: "same" }] });
    expect(loaded.content![1]).toEqual({ type: "heading", attrs: { level: 3 } });
  });
});
