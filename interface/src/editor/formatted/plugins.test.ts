import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import type { Decoration, DecorationSet } from "@tiptap/pm/view";
import { afterEach, describe, expect, it } from "vitest";
import { CARET_BLOCK_CLASS } from "./caretBlocks";
import { ANNOTATION_HIGHLIGHT_KEY, annotationRange, coerceAnnotations } from "./annotationHighlight";
import { INVISIBLE_CHARACTERS_KEY } from "./invisibleCharacters";
import { SEARCH_HIGHLIGHT_KEY } from "./searchHighlight";
import { findInText, findSearchMatches } from "./searchText";
import { destroy, doc, formattedEditor, p } from "./testSupport";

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

/** A decoration as comparable data: range and class (or widget key). */
function describeDecorations(set: DecorationSet | undefined): string[] {
  return (set?.find() ?? [])
    .map((d: Decoration) => {
      const spec = d.spec as { key?: string };
      const attrs = (d as unknown as { type: { attrs?: { class?: string } } }).type.attrs;
      return `${d.from}-${d.to}:${spec.key ?? attrs?.class ?? "?"}`;
    })
    .sort();
}

describe("the invisible characters", () => {
  it("starts off, coerces its flags to booleans, and draws nothing while off", () => {
    const editor = make(doc(p("a b")));
    expect(INVISIBLE_CHARACTERS_KEY.getState(editor.state)).toMatchObject({ showSpaces: false, showBlockEndMarks: false });
    expect(editor.commands.setInvisibleCharacters({ showSpaces: "yes", showBlockEndMarks: 1 })).toBe(true);
    expect(INVISIBLE_CHARACTERS_KEY.getState(editor.state)).toMatchObject({ showSpaces: false, showBlockEndMarks: false });
    editor.commands.setInvisibleCharacters({ showSpaces: true, showBlockEndMarks: false });
    expect(editor.view.dom.querySelectorAll(".penwold-invisible-space")).toHaveLength(1);
    editor.commands.setInvisibleCharacters({ showSpaces: false, showBlockEndMarks: false });
    expect(editor.view.dom.querySelectorAll(".penwold-invisible-space")).toHaveLength(0);
  });

  it("marks every space, each hard break and the end of paragraphs and headings only", () => {
    const editor = make(
      doc(
        { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "A  title" }] },
        p("one", { type: "hardBreak" }, "two three"),
        { type: "codeBlock", content: [{ type: "text", text: "x y" }] },
        p(),
      ),
    );
    editor.commands.setInvisibleCharacters({ showSpaces: true, showBlockEndMarks: true });
    const dom = editor.view.dom;
    expect(dom.querySelectorAll(".penwold-invisible-space")).toHaveLength(4);
    const breaks = dom.querySelectorAll(".penwold-invisible-mark.penwold-invisible-mark-break");
    expect([...breaks].map((mark) => mark.textContent)).toEqual(["↵"]);
    expect(breaks[0]!.nextElementSibling?.tagName).toBe("BR");
    const ends = [...dom.querySelectorAll(".penwold-invisible-mark-paragraph")];
    expect(ends.map((mark) => mark.parentElement?.tagName)).toEqual(["H2", "P", "P"]);
    expect(ends.every((mark) => mark.getAttribute("aria-hidden") === "true" && mark.textContent === "¶")).toBe(true);
  });

  it("hides the placeholder under block-end marks unless the document keeps it", () => {
    for (const [keep, hidden] of [
      [false, true],
      [true, false],
    ] as const) {
      const editor = make(doc(p()), { keepPlaceholderWithMarks: () => keep, placeholder: "Start writing." });
      const dom = editor.view.dom;
      const empty = dom.querySelector("p")!;
      expect(empty.classList.contains("penwold-placeholder")).toBe(true);
      expect(empty.classList.contains("penwold-empty-editor")).toBe(true);
      expect(empty.getAttribute("data-placeholder")).toBe("Start writing.");
      expect(dom.classList.contains("penwold-hide-placeholder")).toBe(false);
      editor.commands.setInvisibleCharacters({ showSpaces: false, showBlockEndMarks: true });
      expect(dom.classList.contains("penwold-hide-placeholder")).toBe(hidden);
      expect(dom.classList.contains("penwold-editor")).toBe(true);
      expect(empty.textContent).toBe("¶");
    }
  });
});

describe("the search highlight", () => {
  it.each([
    ["case-insensitive, the second at the start of a word", "The theme", "the", [[0, 3], [4, 7]]],
    ["without overlaps", "aaaa", "aa", [[0, 2], [2, 4]]],
    ["a blank query finds nothing", "text", "   ", []],
    ["a lower-casing that changes length keeps the offsets", "İstanbul is", "is", [[9, 11]]],
  ])("matches text %s", (_what, text, query, expected) => {
    expect(findInText(text, query.trim().toLocaleLowerCase())).toEqual(expected);
  });

  it("never matches across two text nodes", () => {
    const tree = doc(p({ type: "text", text: "wo", marks: [{ type: "bold" }] }, "rd word"));
    const editor = make(tree);
    expect(findSearchMatches(editor.state.doc, " Word ")).toEqual([{ from: 6, to: 10 }]);
  });

  it("draws every match and the active one; coerces the index; clears", () => {
    const editor = make(doc(p("cat cat"), p("cat")));
    editor.commands.setSearchHighlight({ query: "CAT", activeIndex: -4 });
    expect(SEARCH_HIGHLIGHT_KEY.getState(editor.state)).toMatchObject({ query: "CAT", activeIndex: 0 });
    editor.commands.setSearchHighlight({ query: "cat", activeIndex: 2.7 });
    const dom = editor.view.dom;
    expect(dom.querySelectorAll(".penwold-search-match")).toHaveLength(3);
    const active = dom.querySelectorAll(".penwold-search-match-active");
    expect(active).toHaveLength(1);
    expect(active[0]!.closest("p")).toBe(dom.querySelectorAll("p")[1]);
    editor.commands.setSearchHighlight({ query: "cat", activeIndex: 9 });
    expect(dom.querySelectorAll(".penwold-search-match-active")).toHaveLength(0);
    expect(editor.commands.clearSearchHighlight()).toBe(true);
    expect(SEARCH_HIGHLIGHT_KEY.getState(editor.state)).toMatchObject({ query: "", activeIndex: 0 });
    expect(dom.querySelectorAll(".penwold-search-match")).toHaveLength(0);
  });

  it("finds matches in a footnote's body where its reference stands, and marks the reference", () => {
    const note = { type: "footnoteReference", attrs: { id: "f1", body: "A cat, another cat", label: "1" } };
    const editor = make(doc(p("cat", note, " and cat")));
    const matches = findSearchMatches(editor.state.doc, "cat");
    expect(matches.map((m) => [m.from, m.to, m.footnote ?? null])).toEqual([
      [1, 4, null],
      [4, 5, { start: 2, end: 5 }],
      [4, 5, { start: 15, end: 18 }],
      [10, 13, null],
    ]);
    editor.commands.setSearchHighlight({ query: "cat", activeIndex: 2 });
    expect(editor.view.dom.querySelector(".penwold-search-match-active")?.classList.contains("penwold-footnote-reference")).toBe(true);
  });

  it("moves the active match when an edit adds a match before it", () => {
    const editor = make(doc(p("x"), p("cat"), p("cat")));
    editor.commands.setSearchHighlight({ query: "cat", activeIndex: 1 });
    const activeBlock = () => [...editor.view.dom.querySelectorAll("p")].indexOf(editor.view.dom.querySelector(".penwold-search-match-active")!.closest("p")!);
    expect(activeBlock()).toBe(2);
    editor.chain().setTextSelection(2).insertContent("cat").run();
    expect(activeBlock()).toBe(1);
  });
});

describe("the annotation highlight", () => {
  it("coerces the list: ranges raised to at least 0, missing values as zero or empty", () => {
    expect(coerceAnnotations([{ id: "a", rangeFrom: -5, rangeTo: "7", state: "open" }, { id: 3 }, null])).toEqual([
      { id: "a", rangeFrom: 0, rangeTo: 7, state: "open" },
      { id: "3", rangeFrom: 0, rangeTo: 0, state: "" },
    ]);
  });

  // "Hello world" in one paragraph: content size 13.
  it.each([
    ["inside the text", 1, 6, { from: 1, to: 6 }],
    ["beyond the end, drawn up to the end", 4, 400, { from: 4, to: 13 }],
    ["starting at 0, from 1", 0, 3, { from: 1, to: 3 }],
    ["wholly past the end, nothing", 50, 60, null],
    ["an empty range, nothing", 5, 5, null],
    ["a reversed range, nothing", 8, 3, null],
  ])("draws a range %s", (_what, rangeFrom, rangeTo, expected) => {
    const editor = make(doc(p("Hello world")));
    expect(annotationRange(editor.state.doc, { id: "n", rangeFrom, rangeTo, state: "open" })).toEqual(expected);
  });

  it("marks notes with their state and id, never an ignored one, and follows the text", () => {
    const editor = make(doc(p("Hello world")));
    editor.commands.setAnnotationHighlight({
      annotations: [
        { id: "n1", rangeFrom: 1, rangeTo: 6, state: "resolved" },
        { id: "n2", rangeFrom: 7, rangeTo: 12, state: "ignored" },
        { id: "n3", rangeFrom: 7, rangeTo: 7, state: "open" },
      ],
    });
    const marks = [...editor.view.dom.querySelectorAll(".penwold-annotation-mark")];
    expect(marks.map((mark) => [mark.textContent, mark.className, mark.getAttribute("data-annotation-id")])).toEqual([
      ["Hello", "penwold-annotation-mark penwold-annotation-mark-resolved", "n1"],
    ]);
    editor.chain().setTextSelection(1).insertContent("Oh, ").run();
    expect(editor.view.dom.querySelector(".penwold-annotation-mark")?.textContent).toBe("Hello");
    // The same list again keeps the mark where the text went.
    editor.commands.setAnnotationHighlight({ annotations: [{ id: "n1", rangeFrom: 1, rangeTo: 6, state: "resolved" }, { id: "n2", rangeFrom: 7, rangeTo: 12, state: "ignored" }, { id: "n3", rangeFrom: 7, rangeTo: 7, state: "open" }] });
    expect(editor.view.dom.querySelector(".penwold-annotation-mark")?.textContent).toBe("Hello");
    // Content replaced behind the pane's back: the same list draws again from its ranges.
    editor.commands.setContent(doc(p("Fresh text")), { emitUpdate: false });
    editor.commands.setAnnotationHighlight({ annotations: [{ id: "n1", rangeFrom: 1, rangeTo: 6, state: "resolved" }] });
    expect(editor.view.dom.querySelector(".penwold-annotation-mark")?.textContent).toBe("Fresh");
    editor.commands.clearAnnotationHighlight();
    expect(ANNOTATION_HIGHLIGHT_KEY.getState(editor.state)?.annotations).toEqual([]);
    expect(editor.view.dom.querySelector(".penwold-annotation-mark")).toBeNull();
  });
});

describe("incremental decorations", () => {
  const blocks = 600;
  const large = () => doc(...Array.from({ length: blocks }, (_, index) => p(`line ${index} has some words in it`)));

  it("an edit in a large document computes only the blocks it touched", () => {
    const editor = make(large());
    editor.commands.setInvisibleCharacters({ showSpaces: true, showBlockEndMarks: true });
    editor.commands.setSearchHighlight({ query: "words", activeIndex: 1500 });
    expect(INVISIBLE_CHARACTERS_KEY.getState(editor.state)?.computedBlocks).toBe(blocks);
    const far = editor.state.doc.content.size - 5;
    const before = INVISIBLE_CHARACTERS_KEY.getState(editor.state)!.decorations.find(far - 30, far);

    const middle = editor.state.doc.resolve(editor.state.doc.content.size / 2).start();
    editor.view.dispatch(editor.state.tr.insertText("new words ", middle));

    const guides = INVISIBLE_CHARACTERS_KEY.getState(editor.state)!;
    const search = SEARCH_HIGHLIGHT_KEY.getState(editor.state)!;
    expect(guides.computedBlocks).toBeLessThanOrEqual(3);
    expect(search.computedBlocks).toBeLessThanOrEqual(3);
    const after = guides.decorations.find(far - 30 + 10, far + 10);
    expect(after.map((d) => [d.from - 10, d.to - 10])).toEqual(before.map((d) => [d.from, d.to]));
    // With the guides off a change costs nothing.
    editor.commands.setInvisibleCharacters({ showSpaces: false, showBlockEndMarks: false });
    const off = INVISIBLE_CHARACTERS_KEY.getState(editor.state);
    editor.view.dispatch(editor.state.tr.insertText("x", 3));
    expect(INVISIBLE_CHARACTERS_KEY.getState(editor.state)).toBe(off);
  });

  it("after splits, joins, deletions and marks the decorations equal a full computation", () => {
    const editor = make(doc(p("one two three"), p("four five"), { type: "blockquote", content: [p("six seven"), p("eight")] }, p("nine ten")));
    editor.commands.setInvisibleCharacters({ showSpaces: true, showBlockEndMarks: true });
    editor.commands.setSearchHighlight({ query: "e", activeIndex: 3 });
    const edits: Array<(e: Editor) => void> = [
      (e) => e.chain().setTextSelection(5).splitBlock().run(),
      (e) => e.chain().setTextSelection(1).insertContent("a b ").run(),
      (e) => e.view.dispatch(e.state.tr.delete(8, 24)),
      (e) => e.chain().setTextSelection({ from: 2, to: 9 }).toggleBold().run(),
      (e) => e.chain().setTextSelection(e.state.doc.content.size - 3).setHardBreak().run(),
      (e) => e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, 3)).insertText(" ee ")),
      (e) => e.chain().selectAll().deleteSelection().run(),
      (e) => e.chain().insertContent("e e").run(),
    ];
    // Then seeded random edits: typing (with matches), deletions, splits, joins and marks.
    let seed = 7;
    const random = (limit: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % limit;
    };
    const position = (e: Editor) => TextSelection.near(e.state.doc.resolve(1 + random(Math.max(1, e.state.doc.content.size - 1)))).from;
    for (let round = 0; round < 40; round += 1) {
      edits.push((e) => {
        const kind = random(5);
        const at = position(e);
        if (kind === 0) e.chain().setTextSelection(at).insertContent(["e ", " ee", "x"][random(3)]!).run();
        else if (kind === 1) e.view.dispatch(e.state.tr.delete(at, Math.min(e.state.doc.content.size, at + 1 + random(6))));
        else if (kind === 2) e.chain().setTextSelection(at).splitBlock().run();
        else if (kind === 3) e.chain().setTextSelection(at).joinBackward().run();
        else {
          const to = TextSelection.near(e.state.doc.resolve(Math.min(e.state.doc.content.size, at + random(5))), -1).to;
          e.chain().setTextSelection({ from: at, to: Math.max(at, to) }).toggleBold().run();
        }
      });
    }
    for (const edit of edits) {
      edit(editor);
      const guides = INVISIBLE_CHARACTERS_KEY.getState(editor.state)!;
      // A fresh editor on the same tree computes everything from scratch.
      const fresh = make(editor.getJSON());
      fresh.commands.setInvisibleCharacters({ showSpaces: true, showBlockEndMarks: true });
      fresh.commands.setSearchHighlight({ query: "e", activeIndex: 3 });
      expect(describeDecorations(guides.decorations)).toEqual(describeDecorations(INVISIBLE_CHARACTERS_KEY.getState(fresh.state)!.decorations));
      const search = SEARCH_HIGHLIGHT_KEY.getState(editor.state)!;
      const freshSearch = SEARCH_HIGHLIGHT_KEY.getState(fresh.state)!;
      expect(describeDecorations(search.matches)).toEqual(describeDecorations(freshSearch.matches));
      expect(describeDecorations(search.active)).toEqual(describeDecorations(freshSearch.active));
    }
  });
});

describe("the blocks around the caret", () => {
  const marked = (editor: Editor) =>
    [...editor.view.dom.children].map((block) => (block.classList.contains(CARET_BLOCK_CLASS) ? "x" : "."));

  it("marks the caret's block and its neighbours, and follows the caret", () => {
    const editor = make(doc(p("one"), p("two"), p("three"), p("four"), p("five")));
    editor.commands.setTextSelection(1);
    expect(marked(editor).join("")).toBe("xx...");
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    expect(marked(editor).join("")).toBe("...xx");
  });

  it("marks both ends of a selection across far blocks", () => {
    const editor = make(doc(p("one"), p("two"), p("three"), p("four"), p("five"), p("six"), p("seven")));
    const last = editor.state.doc.content.size - 1;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1, last)));
    expect(marked(editor).join("")).toBe("xx...xx");
  });

  it("marks the paragraph Enter makes in the same transaction, before a key reaches it", () => {
    const editor = make(doc(p("one"), p("two"), p("three"), p("four")));
    editor.commands.setTextSelection(4);
    editor.commands.splitBlock();
    expect(marked(editor).join("")).toBe("xxx..");
    expect(editor.view.dom.children[1]!.classList.contains(CARET_BLOCK_CLASS)).toBe(true);
    // Typing inside the block keeps the marks where they are.
    editor.commands.insertContent("Every");
    expect(marked(editor).join("")).toBe("xxx..");
    expect(editor.view.dom.children[1]!.textContent).toBe("Every");
  });
});
