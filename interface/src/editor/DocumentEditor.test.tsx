import type { Editor } from "@tiptap/core";
import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { i18n } from "../catalog/i18n";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "../workspace/client/api";
import type { DocumentVersion, SaveResult } from "../workspace/records/types";
import { createSaveStatus } from "../workspace/state/saveStatus";
import { EditorView as CodeMirrorView } from "@codemirror/view";
import { DocumentEditor } from "./DocumentEditor";
import { pressKey, renderInto, typeText } from "./formatted/testSupport";
import type { EditorTimers } from "./timing";
import { EditorPaneProvider, type EditorPane } from "./pane";
import type { EditorDocument } from "./types";

const timers: EditorTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  requestFrame: (run) => setTimeout(run, 16),
  cancelFrame: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const tree = (...paragraphs: string[]) => ({ type: "doc", content: paragraphs.map((text) => ({ type: "paragraph", content: [{ type: "text", text }] })) });

function documentOf(text: string, overrides: Partial<EditorDocument> = {}): EditorDocument {
  return {
    id: "doc-1",
    title: "The Harbour",
    contentJson: JSON.stringify(tree(text)),
    contentText: text,
    updatedAt: new Date("2026-06-01T09:00:00Z"),
    scanState: "never_scanned",
    versionCount: 2,
    connectorActivity: null,
    status: "draft",
    ...overrides,
  };
}

const versions: DocumentVersion[] = [
  { id: "v2", kind: "auto", summary: "", createdAt: "2026-05-30T08:05:00Z", wordCount: 1234 },
  { id: "v1", kind: "manual", summary: "Before the rewrite", createdAt: "2026-05-29T18:40:00Z", wordCount: 3 },
];

function fakeApi() {
  let clock = Date.parse("2026-06-01T10:00:00Z");
  const saves: { contentText: string; contentJson: unknown; updatedAt: unknown }[] = [];
  const api = {
    saveContent: vi.fn(async (_id: string, input: { contentJson: unknown; contentText: string; updatedAt?: unknown }): Promise<SaveResult> => {
      saves.push({ contentText: input.contentText, contentJson: input.contentJson, updatedAt: input.updatedAt });
      return { ok: true, updatedAt: new Date((clock += 1000)) };
    }),
    listVersions: vi.fn(async () => ({ versions, versionCount: 2 })),
    loadVersion: vi.fn(async (id: string) => ({ ...versions.find((v) => v.id === id)!, contentJson: JSON.stringify(tree("An older line")), contentText: "An older line" })),
    createVersion: vi.fn(async () => undefined),
    restoreVersion: vi.fn(async () => ({ updatedAt: new Date("2026-06-01T11:00:00Z") })),
  };
  return { api: api as unknown as Api, calls: api, saves };
}

let mounted: ReturnType<typeof renderInto> | null = null;

function mount(overrides: Partial<EditorPane> = {}) {
  const { api, calls, saves } = fakeApi();
  const status = createSaveStatus();
  const confirm = vi.fn(async () => true);
  const prompt = vi.fn(async () => "" as string | null);
  const props: EditorPane = {
    document: documentOf("Gulls over the harbour."),
    selectedDocuments: [],
    annotations: [],
    revealRequest: null,
    editorMode: "document",
    projectLanguage: "auto",
    detectedLanguage: "en",
    isFocusMode: false,
    isMobileEditorFocused: false,
    isAwaitingContent: false,
    canStartProject: true,
    canExploreSample: false,
    api,
    status,
    log: vi.fn(),
    dialogs: { confirm, prompt },
    timers,
    onContentSaved: vi.fn(),
    onContentParked: vi.fn(),
    onConflictCopy: vi.fn(async () => undefined),
    onChanged: vi.fn(async () => undefined),
    onRename: vi.fn(async () => undefined),
    onTextSelectionChange: vi.fn(),
    onFocusModeChange: vi.fn(),
    onMobileEditorFocusChange: vi.fn(),
    onCreateProject: vi.fn(),
    onExploreSample: vi.fn(),
    onCreateDocument: vi.fn(),
    ...overrides,
  };
  mounted = renderInto(
    <EditorPaneProvider pane={props}>
      <DocumentEditor />
    </EditorPaneProvider>,
  );
  const container = mounted.container;
  const editor = () => (container.querySelector(".penwold-editor") as HTMLElement & { editor?: Editor }).editor!;
  const rerender = (next: Partial<EditorPane>) =>
    act(() =>
      mounted!.root.render(
        <I18nProvider i18n={i18n}>
          <EditorPaneProvider pane={{ ...props, ...next }}>
            <DocumentEditor />
          </EditorPaneProvider>
        </I18nProvider>,
      ),
    );
  const button = (name: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name);
  return { props, container, editor, rerender, button, calls, saves, status, confirm, prompt };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(Date.parse("2026-06-01T10:00:00Z"));
});
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.useRealTimers();
});

describe("the open document", () => {
  it("saves typed text 2 s later, counts it on the history tick, and undoes it with the keys", async () => {
    const { editor, container, saves, props } = mount();
    await advance(0);
    const counts = () => container.querySelector(".penwold-editor-counts")?.textContent;
    expect(counts()).toBe("4 words · 23 chars");
    act(() => {
      editor().commands.focus("end");
      typeText(editor(), " Rain came.");
    });
    await advance(1999);
    expect(saves).toHaveLength(0);
    await advance(1);
    expect(saves.map((s) => s.contentText)).toEqual(["Gulls over the harbour. Rain came."]);
    expect(saves[0]!.updatedAt).toEqual(new Date("2026-06-01T09:00:00Z"));
    expect(props.onContentSaved).toHaveBeenCalledWith(expect.objectContaining({ documentId: "doc-1", contentText: "Gulls over the harbour. Rain came." }));
    expect(counts()).toBe("6 words · 34 chars");

    act(() => {
      pressKey(editor(), { key: "z", ctrlKey: true });
    });
    expect(editor().getText()).toBe("Gulls over the harbour.");
    await advance(0);
    expect(saves.at(-1)!.contentText).toBe("Gulls over the harbour.");
  });

  it("reloads when the document was written elsewhere and no save is waiting", async () => {
    const { editor, rerender, status, props } = mount();
    await advance(0);
    rerender({ document: documentOf("Somebody else's line.", { updatedAt: new Date("2026-06-01T12:00:00Z") }) });
    await advance(0);
    expect(editor().getText()).toBe("Somebody else's line.");
    expect(status.get()).toMatchObject({ status: "saved", message: "Updated from elsewhere" });
    expect(props.onTextSelectionChange).toHaveBeenLastCalledWith("");
  });

  it("sends a rename only when the trimmed title changed", async () => {
    const { container, props } = mount();
    await advance(0);
    const field = container.querySelector<HTMLTextAreaElement>("[aria-label='Document title']")!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    const edit = (value: string) =>
      act(() => {
        field.focus();
        setValue.call(field, value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
        field.blur();
      });
    edit("  The Harbour ");
    expect(props.onRename).not.toHaveBeenCalled();
    edit("  The Lighthouse ");
    expect(props.onRename).toHaveBeenCalledWith("doc-1", "The Lighthouse");
  });
});

describe("versions", () => {
  it("lists names, badges and word counts, opens a version's Markdown 160 ms later and restores it", async () => {
    const { container, button, editor, calls, status, confirm, props } = mount();
    await advance(0);
    act(() => container.querySelector<HTMLButtonElement>(".penwold-versions > button")!.click());
    const items = [...container.querySelectorAll(".penwold-version-row")].map((row) => row.querySelector(".penwold-version-name")!.textContent);
    expect(items).toEqual(["AutosaveAuto", "Before the rewrite"]);
    expect(container.querySelector(".penwold-version-line")!.textContent).toMatch(/ · 1,234 words$/);

    act(() => (container.querySelectorAll(".penwold-version-row")[1] as HTMLButtonElement).click());
    await advance(159);
    expect(container.querySelector(".penwold-version-sheet")).toBeNull();
    await advance(1);
    const sheet = container.querySelector(".penwold-version-sheet")!;
    expect(sheet.querySelector("textarea")!.value).toBe("An older line");
    expect(sheet.querySelector(".penwold-version-sheet-description")!.textContent).toMatch(/ · 3 words · 13 chars$/);

    act(() => button("Restore version")!.click());
    await advance(0);
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Restore this version?", confirmLabel: "Restore" }));
    expect(calls.restoreVersion).toHaveBeenCalledWith("v1");
    expect(editor().getText()).toBe("An older line");
    expect(props.onContentSaved).toHaveBeenCalledWith(expect.objectContaining({ contentText: "An older line", updatedAt: new Date("2026-06-01T11:00:00Z") }));
    expect(container.querySelector(".penwold-version-sheet")).toBeNull();
    expect(status.get()).toMatchObject({ status: "saved", scope: "version", message: "Restored version" });
    expect(props.onChanged).toHaveBeenCalled();
  });
});

describe("comparing versions", () => {
  afterEach(() => localStorage.clear());
  const openMenu = (container: HTMLElement) => act(() => container.querySelector<HTMLButtonElement>(".penwold-versions > button")!.click());
  const compare = (container: HTMLElement) => container.querySelector<HTMLElement>(".penwold-compare");

  it("compares a version with the current text word by word, steps with the keys, remembers the layout and restores", async () => {
    const { container, button, editor, calls, confirm } = mount();
    await advance(0);
    openMenu(container);
    act(() => container.querySelectorAll<HTMLButtonElement>("[aria-label='Compare with current']")[1]!.click());
    await advance(0);
    const view = compare(container)!;
    expect(view.querySelector(".penwold-compare-summary")!.textContent).toBe("4 words added, 3 removed, 1 paragraph changed");
    expect(view.querySelector(".penwold-compare-sides")!.textContent).toMatch(/^Before the rewrite · .+ → Current text$/);
    expect([...view.querySelectorAll(".is-side-by-side .is-change ins")].map((e) => e.textContent)).toEqual(["Gulls over the harbour."]);

    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "n", bubbles: true })));
    expect(view.querySelector(".penwold-compare-position")!.textContent).toBe("Change 1 of 1");
    expect(view.querySelector(".is-active")).not.toBeNull();

    act(() => button("Inline")!.click());
    expect(localStorage.getItem("penwold:compare-layout:v1")).toBe("inline");
    expect(view.querySelector(".penwold-compare-body.is-inline del")!.textContent).toBe("An older line");

    act(() => [...view.querySelectorAll("button")].find((b) => b.textContent === "Restore version")!.click());
    await advance(0);
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Restore this version?" }));
    expect(calls.restoreVersion).toHaveBeenCalledWith("v1");
    expect(editor().getText()).toBe("An older line");
    expect(compare(container)).toBeNull();

    openMenu(container);
    act(() => container.querySelectorAll<HTMLButtonElement>("[aria-label='Compare with current']")[0]!.click());
    await advance(0);
    expect(compare(container)!.querySelector(".penwold-compare-body.is-inline")).not.toBeNull();
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(compare(container)).toBeNull();
  });

  it("compares two versions from the sheet, the older on the left", async () => {
    const { container } = mount();
    await advance(0);
    openMenu(container);
    act(() => (container.querySelectorAll(".penwold-version-row")[0] as HTMLButtonElement).click());
    await advance(200);
    const select = container.querySelector<HTMLSelectElement>(".penwold-version-sheet select")!;
    expect([...select.options].map((o) => o.value)).toEqual(["", "v1"]);
    act(() => {
      select.value = "v1";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await advance(0);
    const view = compare(container)!;
    expect(container.querySelector(".penwold-version-sheet")).toBeNull();
    expect(view.querySelector(".penwold-compare-side-before")!.textContent).toMatch(/^Before the rewrite/);
    expect(view.querySelector(".penwold-compare-side-after")!.textContent).toMatch(/^Autosave/);
    expect(view.querySelector(".penwold-compare-summary")!.textContent).toBe("No changes");
  });
});

describe("reveal requests", () => {
  it("selects a quoted passage, and reports false after the frames run out", async () => {
    const onFound = vi.fn();
    const { rerender } = mount({ document: documentOf("The lamp burned low.   She waited by the window all night.") });
    await advance(0);
    rerender({ revealRequest: { documentId: "doc-1", excerpt: "She waited by the window all night", onComplete: onFound } });
    await advance(0);
    expect(onFound).toHaveBeenCalledWith(true);
    expect(document.getSelection()?.toString()).toBe("She waited by the window all night");
    await advance(1800);
    expect(document.getSelection()?.toString()).toBe("");

    const onMissing = vi.fn();
    rerender({ revealRequest: { documentId: "doc-1", excerpt: "A sentence that this chapter does not hold", onComplete: onMissing } });
    await advance(16 * 7);
    expect(onMissing).not.toHaveBeenCalled();
    await advance(16 * 2);
    expect(onMissing).toHaveBeenCalledWith(false);
  });
});

describe("without one open document", () => {
  it.each([
    { canExploreSample: true, buttons: ["Start a project", "Explore a sample project"] },
    { canExploreSample: false, buttons: ["Start a project"] },
  ])("offers the sample only while there are no projects ($canExploreSample)", ({ canExploreSample, buttons }) => {
    const { container } = mount({ document: null, canExploreSample });
    const offered = [...container.querySelectorAll(".penwold-editor-empty button")].map((b) => b.textContent);
    expect(offered).toEqual(buttons);
    expect(container.textContent).toContain("Or just ask Penwold");
  });

  it("shows the empty pane, and the combined reading view for several documents", () => {
    const { container, rerender } = mount({ document: null });
    expect(container.textContent).toContain("Write quietly.");
    expect(container.textContent).toContain("Create or select a document to begin.");
    rerender({
      selectedDocuments: [documentOf("One two.", { id: "a", title: "A" }), documentOf("", { id: "b", title: "B", status: "material" })],
    });
    expect(container.textContent).toContain("2 selected documents");
    expect(container.textContent).toContain("Material (not exportable)");
    expect(container.textContent).toContain("Empty document.");
    expect(container.querySelector(".penwold-editor-counts")!.textContent).toBe("2 words · 8 chars");
  });
});

describe("the views", () => {
  const marked = JSON.stringify({
    type: "doc",
    content: [{ type: "paragraph", content: [{ type: "text", text: "Gulls " }, { type: "text", text: "over", marks: [{ type: "bold" }] }, { type: "text", text: " the harbour." }] }],
  });

  it("goes to the hybrid view and back without a save and without losing a mark", async () => {
    const onEditorViewModeChange = vi.fn();
    const { button, container, saves, editor } = mount({ document: documentOf("Gulls over the harbour.", { contentJson: marked }), onEditorViewModeChange });
    await advance(0);
    act(() => button("Hybrid view")!.click());
    const source = container.querySelector(".penwold-hybrid-surface .cm-content");
    expect(source?.textContent).toBe("Gulls **over** the harbour.");
    expect(container.querySelector(".penwold-formatted-holder")?.hasAttribute("hidden")).toBe(true);
    expect(button("Hybrid view")!.textContent).toBe("Hybrid");
    act(() => button("Formatted view")!.click());
    await advance(5_000);
    expect(saves).toEqual([]);
    expect(editor().getJSON().content?.[0]?.content?.[1]).toEqual({ type: "text", text: "over", marks: [{ type: "bold" }] });
    expect(onEditorViewModeChange.mock.calls).toEqual([["hybrid"], ["formatted"]]);
    expect(container.querySelector(".penwold-hybrid-surface")).toBeNull();
  });

  it("styles typed Markdown in the hybrid view and reads it into the tree on the way back", async () => {
    const { button, container, saves, editor } = mount();
    await advance(0);
    act(() => button("Hybrid view")!.click());
    const content = container.querySelector<HTMLElement>(".penwold-hybrid-surface .cm-content")!;
    const view = CodeMirrorView.findFromDOM(content)!;
    act(() => {
      view.dispatch({ changes: { from: view.state.doc.length, insert: "\n\n## Tide\n\nThe *sea* rose." }, userEvent: "input.type" });
    });
    const lines = [...content.querySelectorAll(".cm-line")].map((line) => `${line.className.replace("cm-line", "").trim()}|${line.getAttribute("data-md-num") ?? ""}`);
    expect(lines).toEqual(["cm-md-paragraph|1", "cm-md-blank|", "cm-md-heading|2", "cm-md-blank|", "cm-md-paragraph|3"]);
    act(() => button("Formatted view")!.click());
    await advance(0);
    expect(saves).toHaveLength(1);
    expect(editor().getJSON().content?.map((node) => node.type)).toEqual(["paragraph", "heading", "paragraph"]);
    expect(JSON.stringify(editor().getJSON().content?.[2])).toContain('"italic"');
  });

  it.each([
    ["hybrid", ".penwold-hybrid-surface .cm-content"],
    ["markup", "textarea.penwold-markup-column"],
    ["formatted", ".penwold-formatted-holder:not([hidden]) .penwold-editor"],
    [undefined, ".penwold-formatted-holder:not([hidden]) .penwold-editor"],
  ] as const)("opens in the writer's %s view without a save and without writing the choice back", async (wanted, shown) => {
    const onEditorViewModeChange = vi.fn();
    const { container, saves } = mount({ ...(wanted ? { editorViewMode: wanted } : {}), onEditorViewModeChange });
    await advance(5_000);
    expect(container.querySelector(shown)).not.toBeNull();
    expect(saves).toEqual([]);
    expect(onEditorViewModeChange).not.toHaveBeenCalled();
  });

  it("carries the writing preferences on the hybrid surface, and the web style outside it", async () => {
    const sourceSurface = { paragraphStyle: "compact", showParagraphNumbers: true, showSpaces: true, showBlockEndMarks: false } as const;
    const { container } = mount({ editorViewMode: "hybrid", sourceSurface });
    await advance(0);
    const surface = container.querySelector<HTMLElement>(".penwold-hybrid-surface")!;
    expect({ ...surface.dataset }).toEqual({ paragraphStyle: "compact", showParagraphNumbers: "true", showSpaces: "true", showLineEndings: "false" });
    expect(container.querySelector<HTMLElement>(".penwold-writing-surface")!.dataset.paragraphStyle).toBe("web");
  });

  describe("adding a note in the hybrid view", () => {
    const twice = JSON.stringify({
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "The tide rose." }] },
        { type: "paragraph", content: [{ type: "text", text: "The " }, { type: "text", text: "dark", marks: [{ type: "bold" }] }, { type: "text", text: " tide rose." }] },
        { type: "paragraph", content: [{ type: "text", text: "The tide rose." }] },
      ],
    });
    async function chooseAddNote(select: (text: string) => [number, number], answer: string, reply: unknown) {
      const onAddAnnotation = vi.fn(async () => reply);
      const mounted = mount({ document: documentOf("", { contentJson: twice }), editorViewMode: "hybrid", onAddAnnotation });
      mounted.prompt.mockResolvedValue(answer);
      await advance(0);
      const content = mounted.container.querySelector<HTMLElement>(".penwold-hybrid-surface .cm-content")!;
      const view = CodeMirrorView.findFromDOM(content)!;
      const [from, to] = select(view.state.doc.toString());
      act(() => view.dispatch({ selection: { anchor: from, head: to } }));
      act(() => {
        content.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 20, clientY: 20 }));
      });
      const item = [...document.querySelectorAll<HTMLButtonElement>("[role=menuitem]")].find((b) => b.textContent === "Add note")!;
      act(() => item.click());
      await advance(0);
      return { ...mounted, view, onAddAnnotation };
    }

    it("anchors the second of two identical sentences and puts the note's comment after the selection", async () => {
      const second = (text: string): [number, number] => {
        const at = text.lastIndexOf("The tide rose.");
        return [at, at + "The tide rose.".length];
      };
      const { view, editor, onAddAnnotation, prompt } = await chooseAddNote(second, "  Check the almanac ", { id: "note-7" });
      expect(prompt).toHaveBeenCalledWith({ title: "Hidden note", placeholder: "Add a hidden note for this passage" });
      const call = (onAddAnnotation.mock.calls[0] as unknown as [{ rangeFrom: number; rangeTo: number; quote: string; body: string }])[0];
      expect(call.quote).toBe("The tide rose.");
      expect(call.body).toBe("Check the almanac");
      const doc = editor().state.doc;
      expect(doc.textBetween(call.rangeFrom, call.rangeTo)).toBe("The tide rose.");
      expect(doc.resolve(call.rangeFrom).index(0)).toBe(2);
      expect(view.state.doc.toString().endsWith("The tide rose. <!-- penwold-note:note-7 Check the almanac -->")).toBe(true);
    });

    it("sends the plain form of a selection over bold text", async () => {
      const bold = (text: string): [number, number] => {
        const at = text.indexOf("The **dark** tide rose.");
        return [at, at + "The **dark** tide rose.".length];
      };
      const { editor, onAddAnnotation } = await chooseAddNote(bold, "Why bold?", "note-8");
      const call = (onAddAnnotation.mock.calls[0] as unknown as [{ rangeFrom: number; rangeTo: number; quote: string }])[0];
      expect(call.quote).toBe("The dark tide rose.");
      expect(editor().state.doc.textBetween(call.rangeFrom, call.rangeTo)).toBe("The dark tide rose.");
    });

    it("reports a selection no text block holds and creates nothing", async () => {
      const acrossParagraphs = (text: string): [number, number] => {
        const at = text.indexOf("rose.");
        return [at, at + "rose.\n\nThe".length];
      };
      const { onAddAnnotation, status, view } = await chooseAddNote(acrossParagraphs, "A note", { id: "unused" });
      expect(onAddAnnotation).not.toHaveBeenCalled();
      expect(status.get()).toMatchObject({ status: "error", message: "Could not anchor the note to that selection. Try selecting whole words." });
      expect(view.state.doc.toString()).not.toContain("penwold-note");
    });
  });

  it("saves the markup field on leaving it only when its text changed", async () => {
    const { button, container, saves } = mount();
    await advance(0);
    act(() => button("Markup view")!.click());
    const field = container.querySelector<HTMLTextAreaElement>("textarea.penwold-markup-column")!;
    expect(field.value).toBe("Gulls over the harbour.");
    act(() => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await advance(0);
    expect(saves).toHaveLength(0);
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setter.call(field, "Gulls over the **harbour**.");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await advance(0);
    expect(saves.map((save) => save.contentText)).toEqual(["Gulls over the harbour."]);
    expect(JSON.stringify(saves[0]!.contentJson)).toContain('"bold"');
    act(() => button("Formatted view")!.click());
    await advance(5_000);
    expect(saves).toHaveLength(1);
  });
});

describe("the find bar", () => {
  const typeInto = (field: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const keyOn = (target: EventTarget, init: KeyboardEventInit) => act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

  function openBar(setup: ReturnType<typeof mount>) {
    keyOn(window, { key: "f", ctrlKey: true });
    const bar = setup.container.querySelector(".penwold-find-bar")!;
    const [find, replace] = [...bar.querySelectorAll<HTMLInputElement>("input")];
    const status = () => bar.querySelector(".penwold-find-status")?.textContent;
    return { bar, find: find!, replace: replace!, status };
  }

  it("highlights every match in the formatted view, steps around, and replaces one and all", async () => {
    const setup = mount({ document: documentOf("Idra saw idra. The theme of IDRA.") });
    await advance(0);
    const { find, replace, status } = openBar(setup);
    expect(status()).toBe("Ready");
    typeInto(find, "idra");
    expect(status()).toBe("1 / 3");
    const marks = () => [...setup.container.querySelectorAll(".penwold-search-match")].map((el) => `${el.textContent}${el.classList.contains("penwold-search-match-active") ? "*" : ""}`);
    expect(marks()).toEqual(["Idra*", "idra", "IDRA"]);
    keyOn(find, { key: "Enter", shiftKey: true });
    expect(status()).toBe("3 / 3");
    keyOn(find, { key: "Enter" });
    expect(status()).toBe("1 / 3");
    // Enter in an empty Replace field moves instead of deleting.
    keyOn(replace, { key: "Enter" });
    expect(status()).toBe("2 / 3");
    expect(setup.editor().getText()).toBe("Idra saw idra. The theme of IDRA.");
    typeInto(replace, "Ida");
    keyOn(replace, { key: "Enter" });
    expect(setup.editor().getText()).toBe("Idra saw Ida. The theme of IDRA.");
    expect(status()).toBe("2 / 2");
    act(() => setup.button("Replace all")!.click());
    expect(setup.editor().getText()).toBe("Ida saw Ida. The theme of Ida.");
    expect(status()).toBe("No matches");
    await advance(2_000);
    expect(setup.saves.at(-1)?.contentText).toBe("Ida saw Ida. The theme of Ida.");
  });

  it("replaces all in the hybrid view through one change that one undo takes back", async () => {
    const setup = mount({ document: documentOf("Idra and idra.") });
    await advance(0);
    act(() => setup.button("Hybrid view")!.click());
    const { find, replace, status } = openBar(setup);
    typeInto(find, "idra");
    const content = setup.container.querySelector<HTMLElement>(".penwold-hybrid-surface .cm-content")!;
    expect([...content.querySelectorAll(".cm-penwold-match")].map((el) => el.classList.contains("cm-penwold-match-active"))).toEqual([true, false]);
    typeInto(replace, "Ida");
    act(() => setup.button("Replace all")!.click());
    expect(content.textContent).toBe("Ida and Ida.");
    expect(status()).toBe("No matches");
    await advance(2_000);
    expect(setup.saves.at(-1)?.contentText).toBe("Ida and Ida.");
    await advance(600);
    act(() => setup.button("Undo")!.click());
    expect(content.textContent).toBe("Idra and idra.");
  });

  it("marks matches in the markup view's backdrop and closes with Escape", async () => {
    const setup = mount({ document: documentOf("one two one") });
    await advance(0);
    act(() => setup.button("Markup view")!.click());
    const { find } = openBar(setup);
    typeInto(find, "one");
    const marks = [...setup.container.querySelectorAll(".penwold-markup-backdrop mark")];
    expect(marks.map((mark) => mark.className)).toEqual(["penwold-markup-match penwold-markup-match-active", "penwold-markup-match"]);
    keyOn(window, { key: "Escape" });
    expect(setup.container.querySelector(".penwold-find-bar")).toBeNull();
    expect(setup.container.querySelector(".penwold-markup-backdrop")).toBeNull();
  });

  it("shows a revealed search while the bar is closed and drops it when the bar opens", async () => {
    const request = { documentId: "doc-1", query: { text: "gull", ordinal: 1, caseSensitive: false } };
    const setup = mount({ document: documentOf("Gulls and a gull."), revealRequest: request });
    await advance(0);
    const active = () => setup.container.querySelector(".penwold-search-match-active")?.textContent;
    expect(active()).toBe("gull");
    openBar(setup);
    expect(setup.container.querySelector(".penwold-search-match")).toBeNull();
  });
});

describe("asking the assistant from the editor", () => {
  const askFromHeader = async (container: HTMLElement) => {
    await act(async () => container.querySelector<HTMLButtonElement>("[aria-label='Penwold actions']")!.click());
    await act(async () => [...container.querySelectorAll<HTMLButtonElement>("[role=menuitem]")].find((b) => b.textContent === "Ask Penwold")!.click());
  };

  it("hands the selected passage with its question in the project's language, and only opens the panel without one", async () => {
    const onAskAssistant = vi.fn();
    const { container, editor } = mount({ onAskAssistant, projectLanguage: "auto", detectedLanguage: "it" });
    await advance(0);
    await askFromHeader(container);
    expect(onAskAssistant).toHaveBeenLastCalledWith({ prompt: "", autoSend: false });

    act(() => void editor().commands.setTextSelection({ from: 1, to: 6 }));
    await advance(20);
    await askFromHeader(container);
    expect(onAskAssistant).toHaveBeenLastCalledWith({
      prompt: "Che ne pensi di questo passaggio?",
      displayText: "Question about selected text",
      selectedText: "Gulls",
      autoSend: false,
      language: "it",
    });
  });

  it("has no assistant entries when the assistant is not available", async () => {
    const { container } = mount({});
    await advance(0);
    expect(container.querySelector("[aria-label='Penwold actions']")).toBeNull();
  });
});
