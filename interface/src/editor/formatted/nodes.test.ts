import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { destroy, doc, formattedEditor, p } from "./testSupport";

let editor: Editor;
afterEach(() => destroy(editor));

const footnote = (attrs: Record<string, unknown>) => ({ type: "footnoteReference", attrs });

describe("footnote references in the surface", () => {
  it("show their label, or their ordinal when it is empty, with the body as the tooltip", () => {
    editor = formattedEditor(doc(p("a", footnote({ id: "x", body: "A note", label: "7" }), "b", footnote({ id: "y", body: "", label: "" }))));
    const refs = [...editor.view.dom.querySelectorAll("sup.penwold-footnote-reference")];
    expect(refs.map((ref) => [ref.textContent, ref.getAttribute("title"), ref.getAttribute("data-penwold-footnote"), ref.getAttribute("contenteditable")])).toEqual([
      ["7", "A note", "true", "false"],
      ["2", "Footnote", "true", "false"],
    ]);
  });

  it("follow changes of their attributes and form one selectable unit", () => {
    editor = formattedEditor(doc(p("a", footnote({ id: "x", body: "old", label: "1" }))));
    editor.view.dispatch(editor.state.tr.setNodeMarkup(2, undefined, { id: "x", body: "new", label: "3" }));
    const ref = editor.view.dom.querySelector("sup.penwold-footnote-reference")!;
    expect([ref.textContent, ref.getAttribute("title")]).toEqual(["3", "new"]);
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, 2)));
    expect(ref.classList.contains("ProseMirror-selectednode")).toBe(true);
    expect(editor.state.doc.nodeAt(2)!.nodeSize).toBe(1);
  });

  it("are inserted at the selection by the command", () => {
    editor = formattedEditor(doc(p("ab")));
    editor.commands.setTextSelection(2);
    expect(editor.commands.insertFootnoteReference({ id: "n1", body: "Body", label: "" })).toBe(true);
    expect(editor.getJSON().content![0]!.content).toEqual([
      { type: "text", text: "a" },
      { type: "footnoteReference", attrs: { id: "n1", body: "Body", label: "" } },
      { type: "text", text: "b" },
    ]);
  });
});

describe("page breaks in the surface", () => {
  it.each([
    [{}, "page", "Page break"],
    [{ kind: "section" }, "section", "Section break"],
    [{ kind: "chapter" }, "page", "Page break"],
  ])("the command with %j inserts a %s break labelled %j", (options, kind, label) => {
    editor = formattedEditor(doc(p("before after")));
    editor.commands.setTextSelection(8);
    expect(editor.commands.insertPageBreak(options)).toBe(true);
    expect(editor.getJSON().content!.map((block) => block.type)).toEqual(["paragraph", "pageBreak", "paragraph"]);
    const element = editor.view.dom.querySelector("div.penwold-page-break")!;
    expect({
      kind: element.getAttribute("data-penwold-break-kind"),
      marker: element.getAttribute("data-penwold-page-break"),
      label: element.getAttribute("data-label"),
      name: element.getAttribute("aria-label"),
      editable: element.getAttribute("contenteditable"),
    }).toEqual({ kind, marker: "true", label, name: label, editable: "false" });
  });
});

describe("inserting a break", () => {
  // The blocks as text ("—" is the break) with the caret marked "|".
  const blocks = (current: Editor) => {
    const { selection } = current.state;
    const out: string[] = [];
    current.state.doc.forEach((block, offset) => {
      if (block.type.name === "pageBreak") return void out.push(selection instanceof NodeSelection && selection.from === offset ? "[—]" : "—");
      const text = block.textContent;
      const inside = selection.empty && selection.from > offset && selection.from <= offset + block.nodeSize - 1;
      out.push(inside ? `${text.slice(0, selection.from - offset - 1)}|${text.slice(selection.from - offset - 1)}` : text);
    });
    return out;
  };

  it.each([
    ["a caret inside a word", { from: 3, to: 3 }, undefined, ["on", "—", "|e two", "next"]],
    ["a selected last word, never replaced", { from: 5, to: 8 }, undefined, ["one two", "—", "|next"]],
    ["a selected first word", { from: 1, to: 4 }, undefined, ["one", "—", "| two", "next"]],
    ["a caret at the start", { from: 1, to: 1 }, undefined, ["", "—", "|one two", "next"]],
    ["a position given, whatever is selected", { from: 1, to: 8 }, 4, ["one", "—", "| two", "next"]],
  ])("at %s", (_, range, at, expected) => {
    editor = formattedEditor(doc(p("one two"), p("next")));
    editor.commands.setTextSelection(range);
    expect(editor.commands.insertPageBreak({ at })).toBe(true);
    expect(blocks(editor)).toEqual(expected);
  });

  it("at the end of the document adds a paragraph to write on, so the next key types rather than deletes", () => {
    editor = formattedEditor(doc(p("last")));
    editor.commands.setTextSelection({ from: 1, to: 5 });
    editor.commands.insertPageBreak();
    expect(blocks(editor)).toEqual(["last", "—", "|"]);
    editor.commands.insertContent("x");
    expect(blocks(editor)).toEqual(["last", "—", "x|"]);
  });
});

describe("the formatted schema", () => {
  it("keeps the manuscript model's nodes and mark order (the Markdown writer relies on it)", async () => {
    const { manuscriptSchema } = await import("../../manuscript");
    editor = formattedEditor(doc(p("x")));
    const model = manuscriptSchema();
    expect(Object.keys(editor.schema.marks)).toEqual(Object.keys(model.marks));
    expect(Object.keys(editor.schema.nodes).sort()).toEqual(Object.keys(model.nodes).sort());
    expect(editor.extensionManager.extensions.some((extension) => extension.name === "undoRedo")).toBe(false);
  });
});
