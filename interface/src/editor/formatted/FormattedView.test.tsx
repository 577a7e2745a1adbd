import type { Editor } from "@tiptap/core";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "@lingui/react";
import { i18n } from "../../catalog/i18n";
import { FormattedView, type FormattedViewProps } from "./FormattedView";
import { doc, p, renderInto } from "./testSupport";
import { useFormattedEditor, type FormattedEditorOptions } from "./useFormattedEditor";
import { selectionText } from "./selectionText";

let mounted: ReturnType<typeof renderInto> | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

interface Harness {
  editor: () => Editor;
  onChange: ReturnType<typeof vi.fn>;
  onSelectionText: ReturnType<typeof vi.fn>;
  onMobileEditorFocusChange: ReturnType<typeof vi.fn>;
  container: HTMLElement;
  rerender(props: Partial<FormattedViewProps>): void;
}

function mount(options: Partial<FormattedEditorOptions> = {}, view: Partial<FormattedViewProps> = {}): Harness {
  let current: Editor | null = null;
  const onChange = vi.fn();
  const onSelectionText = vi.fn();
  const onMobileEditorFocusChange = vi.fn();
  function Pane(props: { view: Partial<FormattedViewProps> }) {
    const editor = useFormattedEditor({
      initialContent: doc(p("Hello world")),
      placeholder: "Start writing. Penwold keeps track.",
      keepPlaceholderWithMarks: false,
      onChange,
      onSelectionText,
      keys: { undo: () => undefined, redo: () => undefined },
      ...options,
    });
    current = editor;
    return (
      <FormattedView
        editor={editor}
        history={{ canUndo: false, canRedo: false, undo: () => undefined, redo: () => undefined }}
        annotations={[]}
        showSpaces={false}
        showBlockEndMarks={false}
        isMobileEditorFocused={false}
        onMobileEditorFocusChange={onMobileEditorFocusChange}
        {...props.view}
      />
    );
  }
  mounted = renderInto(<Pane view={view} />);
  const root = mounted.root;
  return {
    editor: () => current!,
    onChange,
    onSelectionText,
    onMobileEditorFocusChange,
    container: mounted.container,
    rerender: (next) => act(() => root.render(<I18nProvider i18n={i18n}><Pane view={{ ...view, ...next }} /></I18nProvider>)),
  };
}

describe("the formatted editor", () => {
  it("loads the opening tree without a change and reports writer edits once", () => {
    const harness = mount({
      initialContent: doc(p("a", { type: "footnoteReference", attrs: { id: "x", body: "n", label: "9" } })),
    });
    const editor = harness.editor();
    expect(editor.view.dom.classList.contains("penwold-editor")).toBe(true);
    // The opening tree is relabelled before the editor exists.
    expect(editor.state.doc.firstChild!.child(1).attrs.label).toBe("1");
    expect(harness.onChange).not.toHaveBeenCalled();
    act(() => {
      editor.commands.setTextSelection(1);
      editor.commands.insertFootnoteReference({ id: "y", body: "first", label: "" });
    });
    expect(harness.onChange).toHaveBeenCalledTimes(1);
    const labels: string[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === "footnoteReference") labels.push(`${node.attrs.id}:${node.attrs.label}`);
    });
    expect(labels).toEqual(["y:1", "x:2"]);
    act(() => editor.commands.setContent(doc(p("other")), { emitUpdate: false }));
    expect(harness.onChange).toHaveBeenCalledTimes(1);
  });
});

const frame = () => act(async () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
const settle = () => act(async () => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const menu = () => document.querySelector<HTMLElement>("[role=menu].penwold-context-menu");
const menuLabels = () => [...(menu()?.querySelectorAll("[role=menuitem]") ?? [])].map((item) => item.textContent?.replace("✓", ""));
const menuItem = (label: string) => [...(menu()?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])].find((item) => item.textContent?.replace("✓", "") === label);

function rightClick(target: Element, at: { x: number; y: number } = { x: 40, y: 30 }) {
  act(() => {
    target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y }));
  });
}

async function choose(label: string) {
  const item = menuItem(label);
  expect(item, label).toBeDefined();
  await act(async () => item!.click());
  await settle();
}

/** Points the pointer at a document position (jsdom has no layout). */
function pointAt(editor: Editor, pos: number) {
  vi.spyOn(editor.view, "posAtCoords").mockReturnValue({ pos, inside: -1, affinity: 0 });
}

describe("the context menu", () => {
  const always = ["Cut", "Copy", "Paste"];
  const rest = ["Insert page break", "Paragraph", "Heading 1", "Heading 2", "Heading 3", "Bold", "Italic", "Strikethrough", "Code", "Highlight", "Link", "Quote", "Bullet list", "Numbered list", "Undo", "Redo"];

  it("selects the word under the pointer and lists only the items the props allow", () => {
    const harness = mount();
    const editor = harness.editor();
    pointAt(editor, 9);
    rightClick(editor.view.dom.querySelector("p")!);
    expect(editor.state.selection.from).toBe(7);
    expect(editor.state.selection.to).toBe(12);
    expect(menuLabels()).toEqual([...always, "Insert footnote", ...rest]);
    expect(menuItem("Paragraph")!.dataset.active).toBe("true");
    expect(menuItem("Undo")!.disabled).toBe(true);
  });

  it("carries a page selection inside the editor into it", () => {
    const harness = mount();
    const editor = harness.editor();
    pointAt(editor, 3);
    const text = editor.view.dom.querySelector("p")!.firstChild!;
    const range = document.createRange();
    range.setStart(text, 6);
    range.setEnd(text, 11);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    rightClick(editor.view.dom.querySelector("p")!);
    expect([editor.state.selection.from, editor.state.selection.to]).toEqual([7, 12]);
    document.getSelection()!.removeAllRanges();
  });

  it("copies the selection's text and pastes the clipboard's, Markdown signs kept", async () => {
    let clipboard = "";
    const writeText = vi.fn(async (text: string) => {
      clipboard = text;
    });
    const readText = vi.fn(async () => "# not a heading");
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText, readText } });
    try {
      const harness = mount({ initialContent: doc(p("Hello world"), p("Again")) });
      const editor = harness.editor();
      const [first, second] = [...editor.view.dom.querySelectorAll("p")];
      const range = document.createRange();
      range.setStart(first!.firstChild!, 6);
      range.setEnd(second!.firstChild!, 5);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
      pointAt(editor, 3);
      rightClick(first!);
      document.getSelection()!.removeAllRanges();
      await choose("Copy");
      expect(clipboard).toBe("world\n\nAgain");
      editor.commands.setTextSelection(1);
      vi.spyOn(editor.view, "posAtCoords").mockReturnValue(null);
      rightClick(editor.view.dom.querySelector("p")!);
      await choose("Paste");
      expect(editor.state.doc.firstChild!.textContent).toBe("# not a headingHello world");
      expect(editor.state.doc.firstChild!.type.name).toBe("paragraph");
    } finally {
      Reflect.deleteProperty(navigator, "clipboard");
    }
  });

  it("shows the notes, assistant, view and preference items when given", () => {
    const harness = mount({}, {
      onAddAnnotation: vi.fn(),
      onUpdateAnnotation: vi.fn(),
      annotations: [{ id: "n", rangeFrom: 1, rangeTo: 6, state: "open", body: "b" }],
      assistant: { scan: vi.fn(), ask: vi.fn(), canAsk: true },
      views: { current: "formatted", switchTo: vi.fn() },
      openWritingPreferences: vi.fn(),
    });
    const editor = harness.editor();
    pointAt(editor, 3);
    rightClick(editor.view.dom.querySelector("p")!);
    expect(menuLabels()).toEqual([
      ...always, "Add note", "Edit note", "Insert footnote", ...rest, "Scan selection", "Ask about selection", "Formatted", "Markup", "Writing preferences",
    ]);
    expect(menuItem("Add note")!.disabled).toBe(true);
    expect(menuItem("Formatted")!.dataset.active).toBe("true");
    expect(menuItem("Markup")!.dataset.active).toBeUndefined();
  });

  it("offers Scan and Ask Penwold without a selection", () => {
    const assistant = { scan: vi.fn(), ask: vi.fn(), canAsk: true };
    const harness = mount({ initialContent: doc(p("Hello  world")) }, { assistant, onAddAnnotation: vi.fn() });
    pointAt(harness.editor(), 7);
    rightClick(harness.editor().view.dom.querySelector("p")!);
    expect(menuLabels()).toContain("Scan");
    expect(menuLabels()).toContain("Ask Penwold");
    expect(menuLabels()).not.toContain("Add note");
  });

  it("adds a note over the selection with its quote, and edits one with a trimmed body", async () => {
    const onAddAnnotation = vi.fn();
    const onUpdateAnnotation = vi.fn();
    const answers = ["  a note  ", "   ", "  edited  "];
    const prompt = vi.fn(async () => answers.shift() ?? null);
    const harness = mount({}, { onAddAnnotation, onUpdateAnnotation, prompt });
    const editor = harness.editor();
    pointAt(editor, 9);
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Add note");
    expect(prompt).toHaveBeenLastCalledWith({ title: "Hidden note", placeholder: "Add a hidden note for this passage" });
    expect(onAddAnnotation).toHaveBeenCalledWith({ rangeFrom: 7, rangeTo: 12, quote: "world", body: "  a note  " });
    expect(menu()).toBeNull();

    harness.rerender({ onAddAnnotation, onUpdateAnnotation, prompt, annotations: [{ id: "n1", rangeFrom: 7, rangeTo: 12, state: "open", body: "a note" }] });
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Edit note");
    expect(prompt).toHaveBeenLastCalledWith({ title: "Edit note", placeholder: "Note text", defaultValue: "a note" });
    expect(onUpdateAnnotation).not.toHaveBeenCalled();
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Edit note");
    expect(onUpdateAnnotation).toHaveBeenCalledWith("n1", "edited");
  });

  it("inserts a footnote at the selection's end and edits it after a right-click on it", async () => {
    const answers: Array<string | null> = [" First note ", null, "  Changed  "];
    const prompt = vi.fn(async () => (answers.length > 0 ? answers.shift()! : null));
    const harness = mount({}, { prompt });
    const editor = harness.editor();
    pointAt(editor, 3);
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Insert footnote");
    expect(prompt).toHaveBeenLastCalledWith({ title: "Footnote", placeholder: "Footnote text" });
    const reference = editor.state.doc.nodeAt(6)!;
    expect(reference.type.name).toBe("footnoteReference");
    expect(reference.attrs).toMatchObject({ body: "First note", label: "1" });
    expect(typeof reference.attrs.id).toBe("string");

    const element = editor.view.dom.querySelector("sup.penwold-footnote-reference")!;
    rightClick(element);
    expect(editor.state.selection.from).toBe(6);
    expect(menuLabels()).toContain("Edit footnote");
    expect(menuLabels()).not.toContain("Insert footnote");
    await choose("Edit footnote");
    expect(editor.state.doc.nodeAt(6)!.attrs.body).toBe("First note");
    rightClick(element);
    await choose("Edit footnote");
    expect(prompt).toHaveBeenLastCalledWith({ title: "Edit footnote", placeholder: "Footnote text", defaultValue: "First note" });
    expect(editor.state.doc.nodeAt(6)!.attrs.body).toBe("Changed");
  });

  it("sets, keeps and removes a link over the whole linked range", async () => {
    const answers: Array<string | null> = [" https://example.com ", null, "   "];
    const prompt = vi.fn(async () => (answers.length > 0 ? answers.shift()! : null));
    const harness = mount({}, { prompt });
    const editor = harness.editor();
    const link = () => editor.state.doc.firstChild!.child(0).marks.find((mark) => mark.type.name === "link")?.attrs.href;
    pointAt(editor, 3);
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Link");
    expect(link()).toBe("https://example.com");
    editor.commands.setTextSelection(3);
    pointAt(editor, 3);
    rightClick(editor.view.dom.querySelector("p")!);
    expect(menuItem("Link")!.dataset.active).toBe("true");
    await choose("Link");
    expect(prompt).toHaveBeenLastCalledWith({ title: "Link", placeholder: "Link URL", defaultValue: "https://example.com" });
    expect(link()).toBe("https://example.com");
    // A blank answer removes the whole link.
    editor.commands.setTextSelection(3);
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Link");
    expect(editor.state.doc.textContent).toBe("Hello world");
    expect(link()).toBeUndefined();
  });

  it("toggles formats, marks active ones and runs the history", async () => {
    const history = { canUndo: true, canRedo: false, undo: vi.fn(), redo: vi.fn() };
    const harness = mount({}, { history });
    const editor = harness.editor();
    pointAt(editor, 3);
    rightClick(editor.view.dom.querySelector("p")!);
    await choose("Bold");
    expect(editor.isActive("bold")).toBe(true);
    rightClick(editor.view.dom.querySelector("p")!);
    expect(menuItem("Bold")!.dataset.active).toBe("true");
    await choose("Heading 2");
    expect(editor.isActive("heading", { level: 2 })).toBe(true);
    rightClick(editor.view.dom.querySelector("h2")!);
    expect(menuItem("Redo")!.disabled).toBe(true);
    await choose("Undo");
    expect(history.undo).toHaveBeenCalledTimes(1);
    rightClick(editor.view.dom.querySelector("h2")!);
    await choose("Insert page break");
    expect(editor.getJSON().content!.some((block) => block.type === "pageBreak")).toBe(true);
  });

  it.each([
    ["the editor keeps the word selected", null],
    ["focusing the editor moves the caret into the word", 3],
  ])("inserts a page break after the right-clicked word when %s, and the next key types", async (_, caretOnFocus) => {
    const harness = mount();
    const editor = harness.editor();
    pointAt(editor, 2);
    rightClick(editor.view.dom.querySelector("p")!);
    expect(selectionText(editor.state)).toBe("Hello");
    if (caretOnFocus !== null) editor.commands.setTextSelection(caretOnFocus);
    act(() => menuItem("Insert page break")!.click());
    // Keys pressed just after the choice reach the text: the editor has the focus before a frame passes.
    expect(document.activeElement).toBe(editor.view.dom);
    await settle();
    const blocks: string[] = [];
    editor.state.doc.forEach((block) => blocks.push(block.type.name === "pageBreak" ? "—" : block.textContent));
    expect(blocks).toEqual(["Hello", "—", " world"]);
    act(() => void editor.commands.insertContent("x"));
    expect(editor.state.doc.child(2).textContent).toBe("x world");
    expect(editor.state.doc.childCount).toBe(3);
  });

  it.each([
    ["Escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
    ["a click elsewhere", () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))],
    ["a window resize", () => window.dispatchEvent(new Event("resize"))],
  ])("closes on %s", (_what, close) => {
    const harness = mount();
    pointAt(harness.editor(), 3);
    rightClick(harness.editor().view.dom.querySelector("p")!);
    expect(menu()).not.toBeNull();
    act(() => {
      menu()!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(menu()).not.toBeNull();
    act(close);
    expect(menu()).toBeNull();
  });

  it("is placed inside the viewport with its margin", async () => {
    const harness = mount();
    pointAt(harness.editor(), 3);
    rightClick(harness.editor().view.dom.querySelector("p")!, { x: window.innerWidth - 4, y: 2 });
    await frame();
    const style = menu()!.style;
    expect([style.left, style.top, style.visibility]).toEqual([`${window.innerWidth - 224 - 8}px`, "8px", "visible"]);
  });
});

describe("the selection report", () => {
  it("reports the selected text on the next frame, blocks parted by a blank line", async () => {
    const harness = mount({ initialContent: doc(p("One two"), p("Three")) });
    act(() => {
      harness.editor().commands.setTextSelection({ from: 5, to: 13 });
      harness.editor().commands.setTextSelection({ from: 5, to: 15 });
    });
    expect(harness.onSelectionText).not.toHaveBeenCalled();
    await frame();
    expect(harness.onSelectionText.mock.calls).toEqual([["two\n\nThree"]]);
  });
});

describe("small screens", () => {
  let width: number;
  beforeEach(() => {
    width = window.innerWidth;
  });
  afterEach(() => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  });
  const setWidth = (value: number) => Object.defineProperty(window, "innerWidth", { configurable: true, value });

  it("reports focus of the text on a small screen, and its loss on the next frame", async () => {
    setWidth(500);
    const harness = mount();
    const dom = harness.editor().view.dom;
    act(() => dom.focus());
    expect(harness.onMobileEditorFocusChange).toHaveBeenLastCalledWith(true);
    act(() => dom.blur());
    expect(harness.onMobileEditorFocusChange).toHaveBeenLastCalledWith(true);
    await frame();
    expect(harness.onMobileEditorFocusChange).toHaveBeenLastCalledWith(false);
    act(() => dom.focus());
    setWidth(1000);
    act(() => window.dispatchEvent(new Event("resize")));
    expect(harness.onMobileEditorFocusChange).toHaveBeenLastCalledWith(false);
    mounted!.unmount();
    mounted = null;
    expect(harness.onMobileEditorFocusChange).toHaveBeenLastCalledWith(false);
  });

  it("ignores focus on a wide screen", () => {
    setWidth(1200);
    const harness = mount();
    act(() => harness.editor().view.dom.focus());
    expect(harness.onMobileEditorFocusChange).not.toHaveBeenCalledWith(true);
  });

  it("shows the toolbar while mobile focus is reported; its buttons keep the focus in the text", () => {
    const history = { canUndo: false, canRedo: true, undo: vi.fn(), redo: vi.fn() };
    const harness = mount({}, { history });
    expect(document.querySelector(".penwold-small-toolbar")).toBeNull();
    harness.rerender({ history, isMobileEditorFocused: true });
    const bar = document.querySelector(".penwold-small-toolbar")!;
    const labels = [...bar.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"));
    expect(labels).toEqual(["Paragraph", "Heading 1", "Heading 2", "Heading 3", "Bold", "Italic", "Strikethrough", "Highlight", "Blockquote", "Bullet list", "Numbered list", "Undo", "Redo"]);
    const bold = bar.querySelector<HTMLButtonElement>("[aria-label=Bold]")!;
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    bold.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    harness.editor().commands.setTextSelection({ from: 1, to: 6 });
    act(() => bold.click());
    expect(harness.editor().isActive("bold")).toBe(true);
    expect(bold.getAttribute("aria-pressed")).toBe("true");
    expect(bar.querySelector<HTMLButtonElement>("[aria-label=Undo]")!.disabled).toBe(true);
    act(() => bar.querySelector<HTMLButtonElement>("[aria-label=Redo]")!.click());
    expect(history.redo).toHaveBeenCalled();
  });
});

describe("the guides and notes from the props", () => {
  it("passes the guides and the notes that are not ignored to the editor", () => {
    const harness = mount({ initialContent: doc(p("a b")) }, {
      showSpaces: true,
      annotations: [
        { id: "x", rangeFrom: 1, rangeTo: 2, state: "open", body: "" },
        { id: "y", rangeFrom: 3, rangeTo: 4, state: "ignored", body: "" },
      ],
    });
    const dom = harness.editor().view.dom;
    expect(dom.querySelectorAll(".penwold-invisible-space")).toHaveLength(1);
    expect([...dom.querySelectorAll(".penwold-annotation-mark")].map((mark) => mark.getAttribute("data-annotation-id"))).toEqual(["x"]);
  });
});
