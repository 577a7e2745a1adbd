import { getSchema } from "@tiptap/core";
import { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { markdownToManuscript } from "../../manuscript";
import { formattedExtensions } from "../formatted/extensions";
import { anchorNote, occurrenceNumber, plainSelection } from "./noteAnchor";

const schema = getSchema(formattedExtensions(""));
const treeOf = (markdown: string) => ProseMirrorNode.fromJSON(schema, markdownToManuscript(markdown).tree);

describe("the plain form of a selection", () => {
  it.each([
    ["**bold** and *italic*", "bold and italic"],
    ["~~struck~~ `code`", "struck code"],
    ["see [the map](https://example.org/map) here", "see the map here"],
    ["***both***", "both"],
    ["a * b * c", "a  b  c"],
    ["  plain  ", "plain"],
  ])("%j becomes %j", (selection, plain) => {
    expect(plainSelection(selection)).toBe(plain);
  });
});

describe("anchoring a note chosen in the source", () => {
  it("counts the occurrence of the selection in the text", () => {
    const text = "The tide. The tide. The tide.";
    expect(occurrenceNumber(text, "The tide.", 0)).toBe(1);
    expect(occurrenceNumber(text, "The tide.", 10)).toBe(2);
    expect(occurrenceNumber("aaaa", "aa", 2)).toBe(3);
  });

  it("finds the second of two identical sentences in the second paragraph", () => {
    const doc = treeOf("The tide rose.\n\nThe tide rose.");
    const found = anchorNote(doc, "The tide rose.", 2)!;
    expect(found.quote).toBe("The tide rose.");
    expect(doc.textBetween(found.from, found.to)).toBe("The tide rose.");
    expect(doc.resolve(found.from).index(0)).toBe(1);
  });

  it("finds a selection over a bold run through its plain form, after a footnote", () => {
    const doc = treeOf("Gulls[^1] over the **dark** harbour.\n\n[^1]: Herring gulls.");
    const found = anchorNote(doc, "the **dark** harbour", 1)!;
    expect(found.quote).toBe("the dark harbour");
    expect(doc.textBetween(found.from, found.to)).toBe("the dark harbour");
  });

  it("falls back to the first plain occurrence, and gives up on text the tree lacks", () => {
    const doc = treeOf("One *quiet* night.");
    expect(doc.textBetween(...range(anchorNote(doc, "*quiet*", 3)))).toBe("quiet");
    expect(anchorNote(doc, "<!-- hidden -->", 1)).toBeNull();
  });
});

function range(found: { from: number; to: number } | null): [number, number] {
  if (!found) throw new Error("not found");
  return [found.from, found.to];
}
