// The controller's side of the hybrid and markup views: switching between
// views, editing the Markdown, saving it through the formatted surface, and
// the shared undo history.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { manuscriptPlainText, type ManuscriptNode } from "../../manuscript";
import type { SaveResult } from "../../workspace/records/types";
import { createSaveStatus } from "../../workspace/state/saveStatus";
import type { EditorTimers } from "../timing";
import type { EditorDocument } from "../types";
import "../../catalog/i18n";
import { createDocumentController } from "./documentController";

const timers: EditorTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  requestFrame: (run) => setTimeout(run, 16),
  cancelFrame: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A chapter with marks, a footnote and a page break: what a careless round trip would lose. */
const marked: ManuscriptNode = {
  type: "doc",
  content: [
    { type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: "Idra" }] },
    {
      type: "paragraph",
      content: [
        { type: "text", text: "She was " },
        { type: "text", text: "never", marks: [{ type: "bold" }] },
        { type: "text", text: " " },
        { type: "text", text: "late", marks: [{ type: "italic" }, { type: "highlight" }] },
        { type: "text", text: "." },
      ],
    },
  ],
};

function setUp(tree: ManuscriptNode = marked) {
  let held: ManuscriptNode = structuredClone(tree);
  const surface = {
    read: () => ({ contentJson: structuredClone(held), contentText: manuscriptPlainText(held) }),
    write: vi.fn((next: ManuscriptNode) => {
      held = structuredClone(next);
    }),
  };
  let clock = Date.parse("2026-06-01T10:00:00Z");
  const saves: { text: string; tree: ManuscriptNode }[] = [];
  const saveContent = vi.fn(async (_id: string, input: { contentJson: unknown; contentText: string }): Promise<SaveResult> => {
    saves.push({ text: input.contentText, tree: input.contentJson as ManuscriptNode });
    return { ok: true, updatedAt: new Date((clock += 1000)) };
  });
  const status = createSaveStatus();
  const report = vi.spyOn(status, "report");
  const controller = createDocumentController({
    documentId: "doc-1",
    title: () => "One",
    timers,
    api: { saveContent },
    status,
    dialogs: { confirm: vi.fn(async () => true) },
    log: vi.fn(),
    surface,
    onContentSaved: vi.fn(),
    onContentParked: vi.fn(),
    onChanged: vi.fn(),
    notes: () => [{ id: "n1", body: "check", quote: "late", state: "open" }],
  });
  const document: EditorDocument = {
    id: "doc-1",
    title: "One",
    contentJson: JSON.stringify(tree),
    contentText: manuscriptPlainText(tree),
    updatedAt: new Date("2026-06-01T09:00:00Z"),
    scanState: "never_scanned",
    versionCount: 0,
    connectorActivity: null,
    status: "draft",
  };
  controller.open(document, { writeSurface: false });
  return { controller, surface, saves, report, held: () => held };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("switching views", () => {
  it("makes the Markdown on the way to a source view, with the notes, and saves nothing", async () => {
    const { controller, saves } = setUp();
    controller.switchView("hybrid");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(controller.state.get().view).toBe("hybrid");
    expect(controller.sourceText).toContain("# Idra");
    expect(controller.sourceText).toContain("**never**");
    expect(controller.sourceText).toContain("penwold-note:n1");
    expect(saves).toEqual([]);
  });

  it("keeps every mark and saves nothing when the writer goes back without typing", async () => {
    const { controller, saves, held, surface } = setUp();
    controller.switchView("hybrid");
    controller.switchView("markup");
    await controller.leaveSource();
    controller.switchView("formatted");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(saves).toEqual([]);
    expect(surface.write).not.toHaveBeenCalled();
    expect(held()).toEqual(marked);
  });

  it("reads typed Markdown into the tree on the way back and saves it at once, not quietly", async () => {
    const { controller, saves, held, report } = setUp();
    controller.switchView("hybrid");
    controller.sourceChanged(controller.sourceText.replace("late", "*very* late"));
    controller.switchView("formatted");
    await vi.advanceTimersByTimeAsync(0);
    expect(saves).toHaveLength(1);
    expect(saves[0]?.text).toContain("She was never very late.");
    // The marks of the untouched text came back from the Markdown.
    const paragraph = JSON.stringify(held().content?.[1]);
    expect(paragraph).toContain('"bold"');
    expect(paragraph).toContain('"highlight"');
    expect(report).toHaveBeenCalledWith("saving", "document");
    // No autosave follows: the switch took the waiting one.
    await vi.advanceTimersByTimeAsync(20_000);
    expect(saves).toHaveLength(1);
  });
});

describe("editing in a source view", () => {
  it("autosaves quietly through the formatted surface 2 s after the last change", async () => {
    const { controller, saves, held, report } = setUp();
    controller.switchView("markup");
    controller.sourceChanged("Plain words.\n\nMore **words**.");
    await vi.advanceTimersByTimeAsync(1_900);
    expect(saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(saves.map((save) => save.text)).toEqual(["Plain words.\n\nMore words."]);
    expect(held().content).toHaveLength(2);
    expect(report.mock.calls.filter(([phase]) => phase === "saving")).toEqual([]);
  });

  it("saves on leaving the view only when the text changed since it was last saved", async () => {
    const { controller, saves } = setUp();
    controller.switchView("hybrid");
    await controller.leaveSource();
    expect(saves).toHaveLength(0);
    controller.sourceChanged(controller.sourceText + "\n\nA new line.");
    await controller.leaveSource();
    expect(saves).toHaveLength(1);
    await controller.leaveSource();
    await vi.advanceTimersByTimeAsync(5_000);
    // The blur took the waiting autosave's text; the autosave that follows sends the same text once more at most.
    expect(new Set(saves.map((save) => save.text)).size).toBe(1);
  });

  it("undoes Markdown edits through the shared history and tells the view", async () => {
    const { controller } = setUp();
    controller.switchView("hybrid");
    const before = controller.sourceText;
    const shown: string[] = [];
    controller.onSourceText((text) => shown.push(text));
    controller.sourceChanged(before + "\n\nTyped.");
    await vi.advanceTimersByTimeAsync(600);
    expect(controller.state.get().canUndo).toBe(true);
    controller.undo();
    expect(controller.sourceText).toBe(before);
    expect(shown).toEqual([before]);
    controller.redo();
    expect(controller.sourceText).toBe(before + "\n\nTyped.");
  });

  it("rebuilds the Markdown when a replace across documents changes the open one", () => {
    const { controller } = setUp();
    controller.switchView("markup");
    const shown: string[] = [];
    controller.onSourceText((text) => shown.push(text));
    const replacedTree: ManuscriptNode = { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Ida" }] }] };
    controller.replaced({ id: "doc-1", contentJson: replacedTree, contentText: "Ida", updatedAt: "2026-06-01T11:00:00Z" });
    expect(shown).toHaveLength(1);
    expect(controller.sourceText.startsWith("Ida")).toBe(true);
  });
});
