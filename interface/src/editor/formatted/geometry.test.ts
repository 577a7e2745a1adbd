import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { placeMenu } from "./menuPlacement";
import { destroy, doc, formattedEditor, p } from "./testSupport";
import { rightClickSelection, wordAt } from "./wordSelection";

describe("the word under the pointer", () => {
  it.each([
    ["inside a word", "hello world", 2, "hello"],
    ["on the space between two words: the word before", "hello world", 5, "hello"],
    ["at the start of a word", "hello world", 6, "world"],
    ["at the end of the text", "hello world", 11, "world"],
    ["apostrophes and hyphens belong to words", "it’s a well-known rock'n'roll", 10, "well-known"],
    ["curly apostrophe", "it’s a test", 1, "it’s"],
    ["digits and accented letters", "année 2024 naïve", 8, "2024"],
    ["after a leaf (U+FFFC) and a space", "a\uFFFC b", 3, "b"],
  ])("%s", (_what, text, offset, word) => {
    const found = wordAt(text, offset)!;
    expect(text.slice(found.start, found.end)).toBe(word);
  });

  it.each([
    ["two spaces, pointer on the second", "hello  world", 6],
    ["punctuation alone", "a — b", 2],
    ["an empty text", "", 0],
    ["an inline leaf", "\uFFFC", 0],
  ])("finds no word %s", (_what, text, offset) => {
    expect(wordAt(text, offset)).toBeNull();
  });
});

describe("the selection a right-click makes", () => {
  let editor: Editor;
  afterEach(() => destroy(editor));

  it.each([
    ["selects the word", 3, [1, 6]],
    ["selects the word before on a space", 6, [1, 6]],
    ["selects a word after a footnote reference", 14, [13, 17]],
    ["places a caret where there is no word", 9, [9, 9]],
    ["clamps a caret to the content", 0, [1, 6]],
    ["keeps the selection's end without a position", null, [4, 4]],
  ] as const)("%s", (_what, pos, [from, to]) => {
    // "Hello  —  " at 1 to 10, a footnote reference at 11, then " next" (the word at 13 to 17).
    editor = formattedEditor(doc(p("Hello  —  ", { type: "footnoteReference", attrs: { id: "f", body: "", label: "1" } }, " next")));
    editor.commands.setTextSelection({ from: 2, to: 4 });
    const selection = rightClickSelection(editor.state, pos);
    expect([selection.from, selection.to]).toEqual([from, to]);
  });
});

describe("the context menu's place", () => {
  const viewport = { left: 0, top: 0, width: 1000, height: 800 };
  it.each([
    ["at the pointer when it fits", { x: 100, y: 100 }, 300, viewport, { left: 100, top: 100, maxHeight: 420 }],
    ["kept 8 px inside the right edge", { x: 900, y: 100 }, 300, viewport, { left: 1000 - 224 - 8, top: 100, maxHeight: 420 }],
    ["kept 8 px inside the left edge", { x: 2, y: 100 }, 300, viewport, { left: 8, top: 100, maxHeight: 420 }],
    ["opening upwards near the bottom", { x: 100, y: 700 }, 300, viewport, { left: 100, top: 400, maxHeight: 420 }],
    ["clamped to the top when upwards would pass it", { x: 100, y: 200 }, 600, { ...viewport, height: 500 }, { left: 100, top: 8, maxHeight: 420 }],
    ["at most 420 px high", { x: 100, y: 10 }, 900, viewport, { left: 100, top: 10, maxHeight: 420 }],
    ["never below 160 px high in a short viewport", { x: 50, y: 50 }, 400, { ...viewport, height: 120 }, { left: 50, top: 8, maxHeight: 160 }],
    ["the viewport height less 16 in between", { x: 50, y: 20 }, 400, { ...viewport, height: 300 }, { left: 50, top: 8, maxHeight: 284 }],
    ["inside a scrolled, zoomed visual viewport", { x: 310, y: 260 }, 200, { left: 300, top: 250, width: 400, height: 300 }, { left: 310, top: 260, maxHeight: 284 }],
    ["upwards inside a visual viewport", { x: 650, y: 500 }, 200, { left: 300, top: 250, width: 400, height: 300 }, { left: 700 - 224 - 8, top: 300, maxHeight: 284 }],
  ])("%s", (_what, pointer, height, box, expected) => {
    expect(placeMenu(pointer, { height }, box)).toEqual(expected);
  });
});
