import { describe, expect, it } from "vitest";
import { getTextBetween } from "@tiptap/core";
import { manuscriptBlockText, manuscriptPlainText, manuscriptSchema, manuscriptToMarkdown, markdownToManuscript } from "./index";
import { TreeGenerator, seededRandom } from "./testing/randomTree";
import type { ManuscriptNode } from "./types";

const CASES = 400;

function randomTrees(seed: number) {
  const generator = new TreeGenerator(seededRandom(seed));
  return Array.from({ length: CASES }, () => generator.doc());
}

describe("random trees", () => {
  const trees = randomTrees(20261218);

  it("keep their plain text through Markdown and back", () => {
    for (const tree of trees) {
      const markdown = manuscriptToMarkdown(tree);
      const read = markdownToManuscript(markdown);
      expect({ markdown, text: read.contentText }).toEqual({ markdown, text: manuscriptPlainText(tree) });
    }
  });

  it("keep their plain text with notes on passages of their text", () => {
    const random = seededRandom(7);
    const texts = (node: ManuscriptNode): string[] =>
      node.text !== undefined ? [node.text] : (node.content ?? []).flatMap(texts);
    for (const tree of trees) {
      const passages = texts(tree).filter((text) => text.trim() !== "");
      const notes = Array.from({ length: 3 }, (_, index) => {
        const passage = passages[Math.floor(random() * passages.length)] ?? "";
        const start = Math.floor(random() * passage.length);
        const quote = passage.slice(start, start + 1 + Math.floor(random() * 12));
        return { id: `n${index}`, body: `note --> ${index}`, quote };
      });
      const markdown = manuscriptToMarkdown(tree, notes);
      expect({ markdown, text: markdownToManuscript(markdown).contentText }).toEqual({ markdown, text: manuscriptPlainText(tree) });
    }
  });

  it("read back into trees the schema accepts", () => {
    const schema = manuscriptSchema();
    for (const tree of trees.slice(0, 100)) {
      const read = markdownToManuscript(manuscriptToMarkdown(tree));
      expect(() => schema.nodeFromJSON(read.tree).check()).not.toThrow();
    }
  });

  it("have the block text the editor computes", () => {
    const schema = manuscriptSchema();
    const serializers = { hardBreak: () => "\n" };
    for (const tree of trees.slice(0, 100)) {
      const doc = schema.nodeFromJSON(tree);
      const editorText = getTextBetween(doc, { from: 0, to: doc.content.size }, { blockSeparator: "\n\n", textSerializers: serializers });
      expect(manuscriptBlockText(tree)).toBe(editorText);
    }
  });
});
