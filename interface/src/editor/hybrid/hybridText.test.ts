import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { hybridExtensions } from "./extensions";
import { lineStyle } from "./lineKinds";
import { noteIdOf } from "./noteComments";
import { smallestChange } from "./smallestChange";
import { smartQuote } from "./smartQuotes";

describe("line kinds", () => {
  it.each([
    ["", false, "cm-md-blank", false],
    ["   ", false, "cm-md-blank", false],
    ["", true, "cm-md-paragraph", false],
    ["# One", false, "cm-md-heading", true],
    ["### Three", false, "cm-md-heading", true],
    ["#### Four", false, "cm-md-heading", false],
    ["#NoSpace", false, "cm-md-paragraph", true],
    ["  > quoted", false, "cm-md-quote", false],
    ["- item", false, null, false],
    ["12) item", false, null, false],
    ["-not a list", false, "cm-md-paragraph", true],
  ])("%j (caret line %s) is %s", (text, caret, className, counted) => {
    expect(lineStyle(text, caret)).toMatchObject({ className, counted });
  });
});

describe("smart quotes", () => {
  it.each([
    ['"', undefined, "“"],
    ['"', " ", "“"],
    ['"', "(", "“"],
    ['"', "—", "“"],
    ['"', "d", "”"],
    ["'", "‘", "‘"],
    ["'", "n", "’"],
    ["'", "\n", "‘"],
  ] as const)("%s after %j is %s", (typed, before, expected) => {
    expect(smartQuote(typed, before)).toBe(expected);
  });
});

describe("the smallest change", () => {
  it.each([
    ["keeps the common ends", "The cat sat.", "The dog sat.", { from: 4, to: 7, insert: "dog" }],
    ["an insertion", "ab", "aXb", { from: 1, to: 1, insert: "X" }],
    ["a deletion at the end", "abc", "ab", { from: 2, to: 3, insert: "" }],
    ["never splits a surrogate pair at the prefix", "a😀b", "a😃b", { from: 1, to: 3, insert: "😃" }],
    ["never splits a surrogate pair at the suffix", "x😀", "y😀", { from: 0, to: 1, insert: "y" }],
  ])("%s", (_name, before, after, change) => {
    const found = smallestChange(before, after)!;
    expect(found).toEqual(change);
    expect(before.slice(0, found.from) + found.insert + before.slice(found.to)).toBe(after);
  });

  it("is nothing for the same text", () => {
    expect(smallestChange("same", "same")).toBeNull();
  });
});

describe("the hybrid editor", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
  });

  function open(doc: string, cursor: number) {
    const options = {
      placeholder: "",
      showSpaces: false,
      onDocChanged: vi.fn(),
      onSelectionChanged: vi.fn(),
      onBlur: vi.fn(),
      onHistoryCommand: vi.fn(),
      onOpenNote: vi.fn(),
      transformPaste: (plain: string) => plain,
      onContextMenu: vi.fn(),
    };
    view = new EditorView({ state: EditorState.create({ doc, selection: { anchor: cursor }, extensions: hybridExtensions(options) }), parent: document.body });
    return { view, options };
  }

  const key = (target: EditorView, init: KeyboardEventInit) => target.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));

  it.each([
    ["Enter puts a blank line", { key: "Enter" }, "One|", "One\n\n|"],
    ["Shift + Enter a hard break", { key: "Enter", shiftKey: true }, "One|", "One  \n|"],
    ["Backspace joins over an empty line", { key: "Backspace" }, "One\n\n|Two", "One|Two"],
    ["Ctrl + B wraps the word at an empty caret in a pair", { key: "b", ctrlKey: true }, "a |b", "a **|**b"],
  ])("%s", (_name, init, before, after) => {
    const cursor = before.indexOf("|");
    const { view: target } = open(before.replace("|", ""), cursor);
    key(target, init);
    const text = target.state.doc.toString();
    const head = target.state.selection.main.head;
    expect(text.slice(0, head) + "|" + text.slice(head)).toBe(after);
  });

  it("asks the snapshot history for undo and redo instead of keeping its own", () => {
    const { view: target, options } = open("text", 0);
    key(target, { key: "z", ctrlKey: true });
    key(target, { key: "y", ctrlKey: true });
    key(target, { key: "Z", keyCode: 90, ctrlKey: true, shiftKey: true });
    expect(options.onHistoryCommand.mock.calls).toEqual([["undo"], ["redo"], ["redo"]]);
  });

  it("greys note comments and moves over them as one unit", () => {
    const comment = "<!-- penwold-note:n-1 Check this -->";
    const { view: target } = open(`Seen ${comment} here`, 5);
    expect(target.contentDOM.querySelector(".cm-penwold-note-comment")?.textContent).toBe(comment);
    target.dispatch({ selection: { anchor: 5 } });
    const moved = target.moveByChar(target.state.selection.main, true);
    expect(moved.head).toBe(5 + comment.length);
    expect(noteIdOf(comment)).toBe("n-1");
  });

  it("reports typed text but not a replacement tagged as coming from outside", async () => {
    const { view: target, options } = open("abc", 3);
    target.dispatch({ changes: { from: 3, insert: "d" }, userEvent: "input.type" });
    expect(options.onDocChanged).toHaveBeenLastCalledWith("abcd");
    const { outsideChange } = await import("./extensions");
    target.dispatch({ changes: { from: 0, insert: "z" }, annotations: outsideChange.of(true) });
    expect(options.onDocChanged).toHaveBeenCalledTimes(1);
  });
});
