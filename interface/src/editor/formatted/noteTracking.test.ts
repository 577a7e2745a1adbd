import { afterEach, describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/core";
import type { Annotation } from "../../workspace/records/types";
import { movedNotes } from "./noteTracking";
import { destroy, doc, formattedEditor, p } from "./testSupport";

let editors: Editor[] = [];
afterEach(() => {
  editors.forEach(destroy);
  editors = [];
});

const note = (id: string, rangeFrom: number, rangeTo: number, quote: string, state = "open"): Annotation => ({
  id,
  documentId: "d",
  rangeFrom,
  rangeTo,
  quote,
  body: "",
  state,
});

// "Idra lit the lamps" then "Vell slept": "lamps" at 14..19, "Vell" at 21..25.
function drawn(notes: Annotation[]): Editor {
  const editor = formattedEditor(doc(p("Idra lit the lamps"), p("Vell slept")));
  editors.push(editor);
  editor.commands.setAnnotationHighlight({ annotations: notes });
  return editor;
}

describe("notes following their text", () => {
  it("reports where a passage moved after an edit before it, with its quote", () => {
    const notes = [note("lamps", 14, 19, "lamps"), note("vell", 21, 25, "Vell")];
    const editor = drawn(notes);
    expect(movedNotes(editor.state, notes)).toEqual([]);
    editor.chain().setTextSelection(1).insertContent("Old ").run();
    expect(movedNotes(editor.state, notes)).toEqual([
      { id: "lamps", rangeFrom: 18, rangeTo: 23, quote: "lamps" },
      { id: "vell", rangeFrom: 25, rangeTo: 29, quote: "Vell" },
    ]);
  });

  it("collapses a note whose passage was deleted, and leaves ignored notes alone", () => {
    const notes = [note("vell", 21, 25, "Vell"), note("quiet", 1, 5, "Idra", "ignored")];
    const editor = drawn(notes);
    editor.chain().setTextSelection({ from: 20, to: 31 }).deleteSelection().run();
    expect(movedNotes(editor.state, notes)).toEqual([{ id: "vell", rangeFrom: 21, rangeTo: 21, quote: "Vell" }]);
  });

  it("takes the new quote when the writer edits inside the passage", () => {
    const notes = [note("lamps", 14, 19, "lamps")];
    const editor = drawn(notes);
    editor.chain().setTextSelection(16).insertContent("-").run();
    expect(movedNotes(editor.state, notes)).toEqual([{ id: "lamps", rangeFrom: 14, rangeTo: 20, quote: "la-mps" }]);
  });
});
