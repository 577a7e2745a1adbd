import { describe, expect, it } from "vitest";
import type { ManuscriptNode } from "../types";
import { manuscriptBlockText } from "./blockText";
import { manuscriptPlainText } from "./plainText";

const ref = (id: string | null, body: string, label = ""): ManuscriptNode => ({ type: "footnoteReference", attrs: { id, body, label } });
const para = (...content: ManuscriptNode[]): ManuscriptNode => ({ type: "paragraph", content });
const text = (value: string): ManuscriptNode => ({ type: "text", text: value });
const doc = (...content: ManuscriptNode[]): ManuscriptNode => ({ type: "doc", content });

describe("manuscriptBlockText", () => {
  it.each([
    ["one empty paragraph", doc(para()), ""],
    ["empty paragraphs between others", doc(para(text("a")), para(), para(text("b"))), "a\n\n\n\nb"],
    ["a list at the start: the item and its paragraph add a blank line each", doc({ type: "bulletList", content: [{ type: "listItem", content: [para(text("a"))] }] }), "\n\n\n\na"],
    ["hard breaks and inline leaves", doc(para(text("a"), { type: "hardBreak" }, ref("x", "b"), text("c"))), "a\nc"],
    ["leaf blocks", doc(para(text("a")), { type: "pageBreak" }, { type: "horizontalRule" }, para(text("b"))), "a\n\n\n\n\n\nb"],
  ])("of %s", (_what, tree, expected) => {
    expect(manuscriptBlockText(tree)).toBe(expected);
  });
});

describe("manuscriptPlainText", () => {
  it("returns the block text it is given when the tree has no footnotes", () => {
    expect(manuscriptPlainText(doc(para(text("a"))), "from the editor  \n")).toBe("from the editor  \n");
  });

  it.each([
    ["positions 1..n whatever the labels say", doc(para(text("a"), ref("x", "X", "7"), ref("y", "Y", "2"))), "a\n\nFootnotes:\n\n[1] X\n\n[2] Y"],
    ["a repeated id counted once, at its first occurrence", doc(para(ref("y", "Y")), para(ref("x", "X"), ref("y", "Y"))), "Footnotes:\n\n[1] Y\n\n[2] X"],
    ["references without an id or a body left out", doc(para(text("a"), ref(null, "X"), ref("", "X"), ref("z", ""), ref("w", "W"))), "a\n\nFootnotes:\n\n[1] W"],
    ["no footnote that counts: the text alone", doc(para(text("a "), ref("z", ""))), "a "],
  ])("appends the appendix with %s", (_what, tree, expected) => {
    expect(manuscriptPlainText(tree)).toBe(expected);
  });

  it("trims the block text's trailing white space before the appendix", () => {
    expect(manuscriptPlainText(doc(para(ref("x", "X"))), "body \n\n\n")).toBe("body\n\nFootnotes:\n\n[1] X");
  });
});
