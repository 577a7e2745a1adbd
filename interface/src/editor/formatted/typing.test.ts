import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { curlyQuote } from "./smartQuotes";
import { destroy, doc, formattedEditor, p, pressKey, typeText } from "./testSupport";

let editors: Editor[] = [];
afterEach(() => {
  editors.forEach(destroy);
  editors = [];
});
function make(...args: Parameters<typeof formattedEditor>): Editor {
  const editor = formattedEditor(...args);
  editors.push(editor);
  return editor;
}

describe("smart quotes", () => {
  it.each([
    ['"', "", "“"],
    ['"', " ", "“"],
    ['"', "(", "“"],
    ['"', "[", "“"],
    ['"', "{", "“"],
    ['"', "<", "“"],
    ['"', "‘", "“"],
    ['"', "“", "“"],
    ['"', "'", "“"],
    ['"', "a", "”"],
    ['"', ".", "”"],
    ["'", "", "‘"],
    ["'", "\n", "‘"],
    ["'", "“", "‘"],
    ["'", "n", "’"],
    ["'", "!", "’"],
  ] as const)("%s after %j becomes %s", (quote, previous, expected) => {
    expect(curlyQuote(quote, previous)).toBe(expected);
  });

  it("curls quotes as they are typed, after a line break too, and leaves code alone", () => {
    const editor = make(doc(p()));
    editor.commands.focus("end");
    typeText(editor, `"It's (a 'test')."`);
    expect(editor.state.doc.textContent).toBe("“It’s (a ‘test’).”");
    editor.commands.setHardBreak();
    typeText(editor, `"b`);
    expect(editor.state.doc.firstChild!.lastChild!.text).toBe("“b");
    editor.commands.setContent(doc({ type: "codeBlock", content: [{ type: "text", text: "x = " }] }));
    editor.commands.setTextSelection(5);
    typeText(editor, `"y"`);
    expect(editor.state.doc.firstChild!.textContent).toBe('x = "y"');
    editor.commands.setContent(doc(p({ type: "text", text: "a", marks: [{ type: "code" }] })));
    editor.commands.setTextSelection(2);
    typeText(editor, `'`);
    expect(editor.state.doc.textContent).toBe("a'");
  });
});

describe("typing shortcuts", () => {
  it.each([
    ["## ", "heading", { level: 2 }],
    ["# ", "heading", { level: 1 }],
    ["> ", "blockquote", undefined],
    ["- ", "bulletList", undefined],
    ["1. ", "orderedList", undefined],
  ])("%j at a line's start makes a %s", (typed, type, attrs) => {
    const editor = make(doc(p()));
    editor.commands.focus("start");
    typeText(editor, typed);
    const first = editor.getJSON().content![0]!;
    expect(first.type).toBe(type);
    if (attrs) expect(first.attrs).toMatchObject(attrs);
  });

  it("text between double equals signs becomes highlighted", () => {
    const editor = make(doc(p()));
    editor.commands.focus("start");
    typeText(editor, "a ==marked==");
    const marked = editor.state.doc.firstChild!.lastChild!;
    expect(marked.text).toBe("marked");
    expect(marked.marks.map((mark) => mark.type.name)).toEqual(["highlight"]);
  });
});

describe("key bindings", () => {
  const mod = { ctrlKey: true };

  it("sends history and find keys to the pane before the framework", () => {
    const keys = { undo: vi.fn(), redo: vi.fn(), find: vi.fn() };
    const editor = make(doc(p("text")), { keys: () => keys });
    expect(pressKey(editor, { key: "z", ...mod }).defaultPrevented).toBe(true);
    pressKey(editor, { key: "z", shiftKey: true, ...mod });
    pressKey(editor, { key: "y", ...mod });
    expect(pressKey(editor, { key: "f", ...mod }).defaultPrevented).toBe(true);
    expect([keys.undo.mock.calls.length, keys.redo.mock.calls.length, keys.find.mock.calls.length]).toEqual([1, 2, 1]);
  });

  it("leaves Mod-f to the page without a find bar, and always takes undo", () => {
    const editor = make(doc(p("text")), { keys: () => ({ undo: vi.fn(), redo: vi.fn() }) });
    expect(pressKey(editor, { key: "f", ...mod }).defaultPrevented).toBe(false);
    const none = make(doc(p("text")));
    expect(pressKey(none, { key: "z", ...mod }).defaultPrevented).toBe(true);
    expect(none.state.doc.textContent).toBe("text");
  });

  it.each([
    [{ key: "8", shiftKey: true }, (e: Editor) => e.isActive("bulletList")],
    [{ key: "7", shiftKey: true }, (e: Editor) => e.isActive("orderedList")],
    [{ key: "b", shiftKey: true }, (e: Editor) => e.isActive("blockquote")],
    [{ key: "2", altKey: true }, (e: Editor) => e.isActive("heading", { level: 2 })],
    [{ key: "c", altKey: true }, (e: Editor) => e.isActive("codeBlock")],
    [{ key: "e", shiftKey: true }, (e: Editor) => e.isActive({ textAlign: "center" })],
    [{ key: "b" }, (e: Editor) => e.isActive("bold")],
    [{ key: "h", shiftKey: true }, (e: Editor) => e.isActive("highlight")],
    [{ key: "," }, (e: Editor) => e.isActive("subscript")],
    [{ key: "." }, (e: Editor) => e.isActive("superscript")],
    [{ key: "s", shiftKey: true }, (e: Editor) => e.isActive("strike")],
  ])("Mod with %j applies its format", (init, check) => {
    const editor = make(doc(p("some text")));
    editor.commands.setTextSelection({ from: 1, to: 5 });
    pressKey(editor, { ...mod, ...init });
    expect(check(editor)).toBe(true);
  });

  it("Shift-Enter and Mod-Enter insert hard breaks", () => {
    const editor = make(doc(p("ab")));
    editor.commands.setTextSelection(2);
    pressKey(editor, { key: "Enter", shiftKey: true });
    pressKey(editor, { key: "Enter", ...mod });
    expect(editor.state.doc.firstChild!.childCount).toBe(4);
    expect(editor.state.doc.firstChild!.child(1).type.name).toBe("hardBreak");
  });
});

describe("the Markdown paste rule", () => {
  function paste(editor: Editor, text: string, html?: string): boolean {
    const data = new Map<string, string>([["text/plain", text]]);
    if (html) data.set("text/html", html);
    const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, "clipboardData", { value: { getData: (type: string) => data.get(type) ?? "", types: [...data.keys()], files: [] } });
    editor.view.dom.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it("keeps Markdown signs literal, as paragraphs and hard breaks over the selection", () => {
    const editor = make(doc(p("start end")));
    const transactions: Array<{ paste: unknown; ui: unknown; scrolled: boolean }> = [];
    editor.on("transaction", ({ transaction }) => {
      if (transaction.docChanged)
        transactions.push({ paste: transaction.getMeta("paste"), ui: transaction.getMeta("uiEvent"), scrolled: transaction.scrolledIntoView });
    });
    editor.commands.setTextSelection({ from: 7, to: 10 });
    expect(paste(editor, "## Title\n**bold** and `code`\n\n- item")).toBe(true);
    expect(editor.getJSON()).toEqual(
      doc(
        { type: "paragraph", attrs: { textAlign: null }, content: [{ type: "text", text: "start ## Title" }, { type: "hardBreak" }, { type: "text", text: "**bold** and `code`" }] },
        { type: "paragraph", attrs: { textAlign: null }, content: [{ type: "text", text: "- item" }] },
      ),
    );
    expect(transactions).toEqual([{ paste: true, ui: undefined, scrolled: true }]);
  });

  it("leaves other text to the default paste", () => {
    const editor = make(doc(p("a")));
    editor.commands.setTextSelection(2);
    paste(editor, "just words", "<p>just <strong>words</strong></p>");
    expect(editor.state.doc.firstChild!.lastChild!.marks.map((mark) => mark.type.name)).toEqual(["bold"]);
  });
});
