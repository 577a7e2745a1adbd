import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ManuscriptNode } from "../../manuscript";
import type { SaveResult } from "../../workspace/records/types";
import { createSaveStatus } from "../../workspace/state/saveStatus";
import type { EditorTimers } from "../timing";
import type { ConflictCopyRequest, EditorDocument } from "../types";
import "../../catalog/i18n";
import { createDocumentController, type DocumentControllerDeps, type SurfaceContent } from "./documentController";
import { createUnsentSaves } from "./unsentSaves";

const fakeTimers: EditorTimers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  requestFrame: (run) => setTimeout(run, 16),
  cancelFrame: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const treeOf = (text: string): ManuscriptNode => ({ type: "doc", content: [{ type: "paragraph", content: text ? [{ type: "text", text }] : [] }] });
const textOf = (tree: ManuscriptNode) => tree.content?.[0]?.content?.[0]?.text ?? "";

/** A surface holding one paragraph of text. */
function fakeSurface(initial = "") {
  let text = initial;
  return {
    get text() {
      return text;
    },
    type(more: string) {
      text += more;
    },
    read: (): SurfaceContent => ({ contentJson: treeOf(text), contentText: text }),
    write: vi.fn((tree: ManuscriptNode) => {
      text = textOf(tree);
    }),
  };
}

type SaveCall = { at: number; text: string; expected: string | null; settle(result: SaveResult | Error): void };

/** A service whose saves answer only when the test settles them (or at once, when `auto` is set). */
function fakeService(auto?: (call: SaveCall) => SaveResult | Error): {
  calls: SaveCall[];
  saveContent: (id: string, input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null }) => Promise<SaveResult>;
  ok(): SaveResult;
  readonly overlapped: boolean;
} {
  const calls: SaveCall[] = [];
  let running = 0;
  let overlapped = false;
  let clock = Date.parse("2026-06-01T10:00:00Z");
  const saveContent = vi.fn((_id: string, input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null }) => {
    running += 1;
    if (running > 1) overlapped = true;
    return new Promise<SaveResult>((resolve, reject) => {
      const call: SaveCall = {
        at: Date.now(),
        text: input.contentText,
        expected: input.updatedAt ? new Date(input.updatedAt).toISOString() : null,
        settle(result) {
          running -= 1;
          if (result instanceof Error) reject(result);
          else resolve(result);
        },
      };
      calls.push(call);
      if (auto) call.settle(auto(call));
    });
  });
  const ok = (): SaveResult => ({ ok: true, updatedAt: new Date((clock += 1000)) });
  return { calls, saveContent, ok, get overlapped() {
    return overlapped;
  } };
}

function documentOf(text: string, updatedAt = "2026-06-01T09:00:00Z"): EditorDocument {
  return {
    id: "doc-1",
    title: "Chapter One",
    contentJson: JSON.stringify(treeOf(text)),
    contentText: text,
    updatedAt: new Date(updatedAt),
    scanState: "never_scanned",
    versionCount: 0,
    connectorActivity: null,
    status: "draft",
  };
}

function setUp(options: { service?: ReturnType<typeof fakeService>; initial?: string; deps?: Partial<DocumentControllerDeps> } = {}) {
  const service: ReturnType<typeof fakeService> = options.service ?? fakeService((): SaveResult => service.ok());
  const surface = fakeSurface(options.initial ?? "");
  const status = createSaveStatus();
  const confirm = vi.fn<(request: { title: string }) => Promise<boolean>>();
  const onConflictCopy = vi.fn<(request: ConflictCopyRequest) => Promise<void>>(async () => undefined);
  const onContentSaved = vi.fn();
  const onContentParked = vi.fn();
  const onChanged = vi.fn(async () => undefined);
  const log = vi.fn();
  const controller = createDocumentController({
    documentId: "doc-1",
    title: () => "Chapter One",
    timers: fakeTimers,
    api: { saveContent: service.saveContent },
    status,
    dialogs: { confirm },
    log,
    surface,
    onContentSaved,
    onContentParked,
    onConflictCopy,
    onChanged,
    ...options.deps,
  });
  controller.open(documentOf(surface.text), { writeSurface: false });
  const type = (more: string) => {
    surface.type(more);
    controller.changed();
  };
  return { controller, surface, service, status, confirm, onConflictCopy, onContentSaved, onContentParked, onChanged, log, type };
}

/** Lets queued promise callbacks run without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse("2026-06-01T10:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("autosave", () => {
  it("saves at the 15 s cap while typing never pauses for 2 s, and 2 s after the typing stops", async () => {
    const { service, type } = setUp();
    const start = Date.now();
    // A keystroke every 700 ms for 40 s.
    for (let t = 0; t < 40_000; t += 700) {
      type("a");
      await vi.advanceTimersByTimeAsync(700);
    }
    await vi.advanceTimersByTimeAsync(5000);
    const lastKey = start + Math.floor(39_999 / 700) * 700;
    // The second stretch starts with the first keystroke after the save at 15 s (15.4 s).
    expect(service.calls.map((c) => c.at - start)).toEqual([15_000, 30_400, lastKey - start + 2000]);
    // The last save carries everything typed.
    expect(service.calls.at(-1)!.text).toHaveLength(58);
  });

  it("runs the saves of one document one after the other, each on the version the previous one returned", async () => {
    const service = fakeService();
    const { controller, type } = setUp({ service });
    type("one");
    await vi.advanceTimersByTimeAsync(2000);
    type(" two");
    void controller.saveNow(false); // queued behind the first
    await settle();
    expect(service.calls).toHaveLength(1);
    service.calls[0]!.settle({ ok: true, updatedAt: new Date("2026-06-01T10:00:05Z") });
    await settle();
    expect(service.calls).toHaveLength(2);
    expect(service.overlapped).toBe(false);
    expect(service.calls[0]!.expected).toBe("2026-06-01T09:00:00.000Z");
    expect(service.calls[1]!.expected).toBe("2026-06-01T10:00:05.000Z");
    expect(service.calls[1]!.text).toBe("one two");
  });

  it("keeps text the service did not take, retries it, and reports it saved quietly meanwhile", async () => {
    let failing = true;
    const service = fakeService(() => (failing ? new TypeError("Failed to fetch") : service.ok()));
    const { controller, type, status, onContentParked, onContentSaved, log } = setUp({ service });
    type("kept");
    await vi.advanceTimersByTimeAsync(2000);
    expect(service.calls).toHaveLength(1);
    expect(log).toHaveBeenCalledWith("Could not autosave document", expect.any(TypeError));
    expect(onContentParked).toHaveBeenCalledWith(expect.objectContaining({ documentId: "doc-1", contentText: "kept" }));
    expect(status.get()).toMatchObject({ status: "saved", quiet: true });
    expect(controller.hasUnsavedWork()).toBe(true);

    // The page comes back online: the same text goes out again, on the same version.
    failing = false;
    controller.retryUnsent();
    await settle();
    expect(service.calls.map((c) => [c.text, c.expected])).toEqual([
      ["kept", "2026-06-01T09:00:00.000Z"],
      ["kept", "2026-06-01T09:00:00.000Z"],
    ]);
    expect(onContentSaved).toHaveBeenCalledTimes(1);
    expect(controller.hasUnsavedWork()).toBe(false);
  });

  it("a document reopened while its text is unsent shows that text and sends it on the version it was based on", async () => {
    // A service that refuses a save not based on its newest version, as the real one does.
    let online = false;
    let version = "2026-06-01T09:00:00.000Z";
    const service = fakeService((call) => {
      if (!online) return new TypeError("Failed to fetch");
      if (call.expected !== version) return { ok: false, reason: "conflict", writtenBy: null };
      const result = service.ok();
      if (result.ok) version = result.updatedAt.toISOString();
      return result;
    });
    const unsent = createUnsentSaves();
    const first = setUp({ service, deps: { unsent } });
    first.type("first");
    await vi.advanceTimersByTimeAsync(2000);
    first.controller.dispose();

    // Back to the document: the stored text is still the old one, the editor shows the unsent one.
    const second = setUp({ service, deps: { unsent } });
    expect(second.surface.text).toBe("first");
    expect(second.controller.state.get().words).toBe(1);
    expect([first.controller.hasUnsavedWork(), second.controller.hasUnsavedWork()]).toEqual([false, true]);
    second.type(" second");
    await vi.advanceTimersByTimeAsync(2000);

    online = true;
    second.controller.retryUnsent();
    await vi.advanceTimersByTimeAsync(15_000 * 2);
    // Offline: "first", then "first second"; online: "first second" once, and nothing from the editor that left.
    expect(service.calls.map((c) => [c.text, c.expected])).toEqual([
      ["first", "2026-06-01T09:00:00.000Z"],
      ["first second", "2026-06-01T09:00:00.000Z"],
      ["first second", "2026-06-01T09:00:00.000Z"],
    ]);
    expect(second.confirm).not.toHaveBeenCalled();
    expect(first.confirm).not.toHaveBeenCalled();
    expect(second.controller.hasUnsavedWork()).toBe(false);
  });

  it("unsent text that met a conflict is the dialog's: an editor opened meanwhile does not take it over", async () => {
    let online = false;
    const service = fakeService(() => (online ? ({ ok: false, reason: "conflict", writtenBy: null } as const) : new TypeError("Failed to fetch")));
    const unsent = createUnsentSaves();
    const first = setUp({ service, deps: { unsent } });
    first.confirm.mockImplementation(() => new Promise(() => undefined));
    first.type("mine");
    await vi.advanceTimersByTimeAsync(2000);
    online = true;
    first.controller.retryUnsent();
    await settle();
    expect(first.confirm).toHaveBeenCalledTimes(1);
    first.controller.dispose();

    const second = setUp({ service, deps: { unsent } });
    expect(second.surface.text).toBe("");
    expect(second.controller.hasUnsavedWork()).toBe(false);
  });

  it("retries unsent text on its own timer until the service takes it", async () => {
    let failures = 2;
    const service = fakeService(() => (failures-- > 0 ? new Error("Service unavailable") : service.ok()));
    const { controller, type, onContentSaved } = setUp({ service });
    type("stubborn");
    await vi.advanceTimersByTimeAsync(2000 + 15_000 * 2);
    expect(service.calls.map((c) => c.text)).toEqual(["stubborn", "stubborn", "stubborn"]);
    expect(onContentSaved).toHaveBeenCalledTimes(1);
    expect(controller.hasUnsavedWork()).toBe(false);
  });

  it("sends a waiting save when the editor goes away instead of dropping it", async () => {
    const { controller, service, type } = setUp();
    type("last words");
    controller.dispose();
    await settle();
    expect(service.calls.map((c) => c.text)).toEqual(["last words"]);
  });
});

describe("history", () => {
  it("undoes two quick edits together, and saves the restored text at once", async () => {
    const { controller, surface, service, type } = setUp({ initial: "Start" });
    type(" one");
    await vi.advanceTimersByTimeAsync(300);
    type(" two");
    await vi.advanceTimersByTimeAsync(500);
    expect(controller.state.get().canUndo).toBe(true);
    controller.undo();
    expect(surface.text).toBe("Start");
    await settle();
    expect(service.calls.at(-1)!.text).toBe("Start");
    expect(controller.state.get()).toMatchObject({ canUndo: false, canRedo: true });
    controller.redo();
    expect(surface.text).toBe("Start one two");
  });

  it("takes a pending record first, so undo right after typing steps back over it", () => {
    const { controller, surface, type } = setUp({ initial: "A" });
    type("B");
    controller.undo();
    expect(surface.text).toBe("A");
  });
});

describe("conflicts", () => {
  const conflict = (writtenBy: string | null): SaveResult => ({ ok: false, reason: "conflict", writtenBy });

  it("opens one dialog for conflicts that arrive while it is open, and keeps the latest text as one copy", async () => {
    const service = fakeService(() => conflict(null));
    const { controller, type, confirm, onConflictCopy, onChanged, status } = setUp({ service, initial: "Mine" });
    let answer!: (yes: boolean) => void;
    confirm.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    type(" first");
    await vi.advanceTimersByTimeAsync(2000);
    expect(status.get()).toMatchObject({ status: "error", message: "Document changed elsewhere." });
    type(" second");
    await vi.advanceTimersByTimeAsync(2000);
    expect(service.calls).toHaveLength(2);
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(confirm.mock.calls[0]![0]).toMatchObject({ title: "Document changed elsewhere", confirmLabel: "Reload latest", cancelLabel: "Keep editing", destructive: true });

    answer(false); // Keep editing
    await settle();
    expect(onConflictCopy).toHaveBeenCalledTimes(1);
    const copy = onConflictCopy.mock.calls[0]![0];
    expect(copy).toMatchObject({ documentId: "doc-1", contentText: "Mine first second" });
    expect(copy.title).toMatch(/^Conflict \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\) Chapter One$/);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(controller.state.get().reloadCounter).toBe(1);
    expect(controller.hasUnsavedWork()).toBe(false);
  });

  it("names the writer who wrote first, and reload latest makes no copy", async () => {
    const service = fakeService(() => conflict("Claude"));
    const { type, confirm, onConflictCopy, onChanged, status, controller } = setUp({ service });
    confirm.mockResolvedValue(true);
    type("x");
    await vi.advanceTimersByTimeAsync(2000);
    expect(status.get().message).toBe("Claude changed this document.");
    expect(confirm.mock.calls[0]![0].title).toBe("Claude changed this document");
    expect(onConflictCopy).not.toHaveBeenCalled();
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(controller.state.get().reloadCounter).toBe(1);
  });

  it("keeps the text in the editor when the copy cannot be made", async () => {
    const service = fakeService(() => conflict(null));
    const { controller, type, confirm, onConflictCopy, onChanged, surface } = setUp({ service });
    confirm.mockResolvedValue(false);
    onConflictCopy.mockRejectedValue(new Error("offline"));
    type("precious");
    await vi.advanceTimersByTimeAsync(2000);
    expect(onChanged).not.toHaveBeenCalled();
    expect(controller.state.get().reloadCounter).toBe(0);
    expect(surface.text).toBe("precious");
  });
});

describe("changes made elsewhere", () => {
  it("reloads for a later version with the client's name, and ignores it while a save waits", async () => {
    const { controller, status, type } = setUp();
    const newer = { ...documentOf("theirs", "2026-06-01T11:00:00Z"), connectorActivity: { client: "Claude" } };
    type("mine");
    expect(controller.observeDocument(newer)).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    // The own save's version is later than the document's old one but not than the service's new one.
    expect(controller.observeDocument({ ...newer, updatedAt: new Date("2026-06-01T09:30:00Z") })).toBe(false);
    expect(controller.observeDocument(newer)).toBe(true);
    expect(status.get()).toMatchObject({ status: "saved", scope: "document", message: "Claude wrote here" });
    expect(controller.state.get().reloadCounter).toBe(1);
    expect(controller.observeDocument({ ...newer, connectorActivity: null })).toBe(false);
  });

  it("takes a replaced text without a save, and one undo brings the earlier text back", async () => {
    const { controller, surface, service, onContentSaved } = setUp({ initial: "old words" });
    controller.replaced({ id: "doc-1", title: "Chapter One", contentJson: JSON.stringify(treeOf("new words")), contentText: "new words", updatedAt: "2026-06-01T12:00:00Z" });
    expect(surface.text).toBe("new words");
    expect(onContentSaved).toHaveBeenCalledWith(expect.objectContaining({ contentText: "new words" }));
    expect(controller.knownUpdatedAt?.toISOString()).toBe("2026-06-01T12:00:00.000Z");
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.calls).toHaveLength(0);
    controller.undo();
    expect(surface.text).toBe("old words");
  });
});

describe("parked on the device", () => {
  /** A device that keeps one text per document, as the device store does. */
  function fakeDevice(available = true) {
    const kept = new Map<string, { contentJson: unknown; contentText: string; expectedUpdatedAt: Date | null }>();
    return {
      kept,
      parked: {
        park: vi.fn(async (entry: { documentId: string; contentJson: unknown; contentText: string; expectedUpdatedAt: Date | null }) => {
          if (!available) return false;
          kept.set(entry.documentId, { contentJson: entry.contentJson, contentText: entry.contentText, expectedUpdatedAt: entry.expectedUpdatedAt });
          return true;
        }),
        clear: vi.fn((id: string) => void kept.delete(id)),
        read: async (id: string) => kept.get(id),
      },
    };
  }

  it("text that could not be sent is kept on the device, so closing needs no question; without the device it does", async () => {
    for (const available of [true, false]) {
      const device = fakeDevice(available);
      const service = fakeService(() => new TypeError("Failed to fetch"));
      const { controller, type } = setUp({ service, deps: { parked: device.parked } });
      type("on the train");
      await controller.flush();
      expect(controller.hasUnsavedWork()).toBe(true);
      expect(controller.hasUnkeptWork()).toBe(!available);
      expect(device.kept.get("doc-1")?.contentText).toBe(available ? "on the train" : undefined);
      // More typing is not on the device until it too was tried and parked.
      type("!");
      expect(controller.hasUnkeptWork()).toBe(true);
      controller.dispose();
    }
  });

  it("a parked text shows when its document opens after a restart and goes out once, on its own version", async () => {
    const device = fakeDevice();
    device.kept.set("doc-1", { contentJson: treeOf("written offline"), contentText: "written offline", expectedUpdatedAt: new Date("2026-06-01T09:00:00Z") });
    const { controller, surface, service, onContentSaved } = setUp({ initial: "on the service", deps: { parked: device.parked } });
    await controller.adoptParked();
    await settle();
    expect(surface.text).toBe("written offline");
    expect(service.calls.map((c) => [c.text, c.expected])).toEqual([["written offline", "2026-06-01T09:00:00.000Z"]]);
    expect(onContentSaved).toHaveBeenCalledWith(expect.objectContaining({ contentText: "written offline" }));
    expect(device.kept.has("doc-1")).toBe(false);
    await controller.adoptParked();
    await settle();
    expect(service.calls).toHaveLength(1);
  });

  it("a parked text older than the service's copy ends in the conflict dialog, and keep editing makes it a conflict copy", async () => {
    const device = fakeDevice();
    device.kept.set("doc-1", { contentJson: treeOf("offline draft"), contentText: "offline draft", expectedUpdatedAt: new Date("2026-06-01T08:00:00Z") });
    const service = fakeService(() => ({ ok: false, reason: "conflict", writtenBy: null }));
    const { controller, confirm, onConflictCopy } = setUp({ service, deps: { parked: device.parked } });
    confirm.mockResolvedValue(false);
    await controller.adoptParked();
    await settle();
    await settle();
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Document changed elsewhere" }));
    expect(onConflictCopy).toHaveBeenCalledWith(expect.objectContaining({ contentText: "offline draft", title: expect.stringMatching(/^Conflict \(.*\) Chapter One$/) }));
    expect(device.kept.has("doc-1")).toBe(false);
  });

  it("leaves a parked copy alone while the writer is typing", async () => {
    const device = fakeDevice();
    device.kept.set("doc-1", { contentJson: treeOf("older"), contentText: "older", expectedUpdatedAt: null });
    const { controller, surface, service, type } = setUp({ deps: { parked: device.parked } });
    type("typed now");
    await controller.adoptParked();
    expect(surface.text).toBe("typed now");
    expect(service.calls).toHaveLength(0);
    controller.dispose();
  });
});
