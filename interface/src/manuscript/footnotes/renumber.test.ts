import { describe, expect, it } from "vitest";
import { EditorState, type Transaction } from "@tiptap/pm/state";
import { manuscriptSchema } from "../schema/schema";
import { FOOTNOTE_RENUMBER_META, renumberFootnoteLabels } from "./renumber";

const schema = manuscriptSchema();

function editorWith(labels: string[]) {
  const inline = labels.map((label, index) => ({ type: "footnoteReference", attrs: { id: `f${index}`, body: "b", label } }));
  const doc = schema.nodeFromJSON({
    type: "doc",
    content: [
      { type: "paragraph", content: [{ type: "text", text: "a" }, ...inline.slice(0, 2)] },
      { type: "blockquote", content: [{ type: "paragraph", content: [{ type: "text", text: "b" }, ...inline.slice(2)] }] },
    ],
  });
  const dispatched: Transaction[] = [];
  const editor = {
    state: EditorState.create({ schema, doc }),
    dispatch(tr: Transaction) {
      dispatched.push(tr);
      editor.state = editor.state.apply(tr);
    },
  };
  const labelsNow = () => {
    const found: string[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === "footnoteReference") found.push(node.attrs.label as string);
    });
    return found;
  };
  return { editor, dispatched, labelsNow };
}

describe("renumberFootnoteLabels", () => {
  it.each([
    ["empty labels", ["", "", ""]],
    ["stale labels", ["3", "1", "9"]],
    ["labels that are not numbers", ["a", "*", "2"]],
  ])("relabels %s 1, 2, 3 in document order, nested ones included", (_what, labels) => {
    const { editor, dispatched, labelsNow } = editorWith(labels);
    expect(renumberFootnoteLabels(editor)).toBe(true);
    expect(labelsNow()).toEqual(["1", "2", "3"]);
    expect(dispatched).toHaveLength(1);
    expect(dispatched[0]!.getMeta("addToHistory")).toBe(false);
    expect(dispatched[0]!.getMeta(FOOTNOTE_RENUMBER_META)).toBe(true);
  });

  it("dispatches nothing when every label is right", () => {
    const { editor, dispatched } = editorWith(["1", "2", "3"]);
    expect(renumberFootnoteLabels(editor)).toBe(false);
    expect(dispatched).toHaveLength(0);
  });
});
