import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSaveStatus } from "../../workspace/state/saveStatus";
import { switchAssistantOwner } from "./accountSwitch";
import { createAssistantStore } from "./assistant";
import { DEFAULT_LAYOUT, aiChatWidthAt, leftWidthAt, rightWidthAt, workspaceColumns } from "./layout";
import { createPreferences, restoreAll, subscribeAll } from "./preferences";
import { createSettingsSync } from "./settingsSync";
import { memoryStorage } from "./storage";
import { applyUserSettings, buildUserSettings } from "./userSettings";
import { createWritingStore } from "./writing";

describe("the column template", () => {
  it.each([
    ["both collapsed", { leftCollapsed: true, rightCollapsed: true, leftWidth: 30, rightWidth: 20 }, "60px 0px minmax(0, 1fr) 0px 60px"],
    ["set widths", { leftWidth: 30, rightWidth: 25 }, "clamp(320px, 30vw, 760px) 0px minmax(0, 1fr) 0px clamp(160px, 25vw, 560px)"],
    ["the defaults", {}, "clamp(320px, 23vw, 480px) 0px minmax(0, 1fr) 0px clamp(280px, 20vw, 380px)"],
    ["60 is still honoured", { leftWidth: 60, rightWidth: 60 }, "clamp(320px, 60vw, 760px) 0px minmax(0, 1fr) 0px clamp(160px, 60vw, 560px)"],
    ["a stored 75 is ignored", { leftWidth: 75, rightWidth: 75 }, "clamp(320px, 23vw, 480px) 0px minmax(0, 1fr) 0px clamp(280px, 20vw, 380px)"],
  ])("%s", (_, layout, expected) => {
    expect(workspaceColumns({ ...DEFAULT_LAYOUT, ...layout })).toBe(expected);
  });

  it("dragging clamps to the pixel range and stores a share of the window", () => {
    // Window 1600 px wide, grid from 0 to 1600.
    expect(leftWidthAt(100, 0, 1600)).toBe(20); // 320 px minimum
    expect(leftWidthAt(480, 0, 1600)).toBe(30);
    expect(leftWidthAt(1400, 0, 1600)).toBe(47.5); // 760 px maximum
    expect(rightWidthAt(1580, 1600, 1600)).toBe(10); // 160 px minimum
    expect(rightWidthAt(400, 1600, 1600)).toBe(35); // 560 px maximum
  });

  it("the open assistant takes its own width, and dragging its edge adds the leftward distance within 320 to 760 px", () => {
    expect(workspaceColumns({ ...DEFAULT_LAYOUT, rightWidth: 25 }, true)).toBe("clamp(320px, 23vw, 480px) 0px minmax(0, 1fr) 0px 384px");
    expect(workspaceColumns({ ...DEFAULT_LAYOUT, aiChatWidth: 2000 }, true)).toMatch(/ 760px$/);
    expect(workspaceColumns({ ...DEFAULT_LAYOUT, rightCollapsed: true }, true)).toMatch(/ 60px$/);
    expect(aiChatWidthAt(384, 1000, 900)).toBe(484);
    expect(aiChatWidthAt(384, 1000, 0)).toBe(760);
    expect(aiChatWidthAt(384, 1000, 1600)).toBe(320);
  });
});

describe("the preference stores", () => {
  it("restore lays the stored state over the defaults and drops malformed fields", async () => {
    const storage = memoryStorage({
      "penwold:writing-preferences:v1": JSON.stringify({ state: { fontSize: 22, paragraphStyle: "novel", paragraphIndent: null }, version: 1 }),
    });
    const writing = createWritingStore(storage);
    await writing.restore();
    // An older object without `markupPasteMode` loads with the default; unknown values keep the default.
    expect(writing.get()).toMatchObject({ fontSize: 22, paragraphStyle: "book", paragraphIndent: 1.45, markupPasteMode: "paragraphs" });
    writing.setField("showSpaces", true);
    expect(JSON.parse(storage.items["penwold:writing-preferences:v1"]!)).toMatchObject({ version: 1, state: { showSpaces: true, fontSize: 22 } });
  });

  it("unreadable stored JSON gives the defaults", async () => {
    const prefs = createPreferences(memoryStorage({ "penwold:theme:v1": "{not json", "penwold:workspace-layout:v3": "[]" }));
    await restoreAll(prefs);
    expect(prefs.theme.get().themeMode).toBe("light");
    expect(prefs.layout.get()).toEqual(DEFAULT_LAYOUT);
  });

  it("received settings apply group by group; keys and bad values are never taken", async () => {
    const prefs = createPreferences(memoryStorage());
    await restoreAll(prefs);
    prefs.assistant.patch({ models: { anthropic: "claude-opus-4-8" } });
    applyUserSettings(prefs, {
      version: 1,
      theme: { mode: "dark" },
      writing: { fontSize: 20, editorViewMode: "sideways" },
      workspace: { leftWidth: 31, rightCollapsed: true },
      ai: { activeProvider: "openai", models: { openai: "gpt-5.4" }, apiKey: "sk-secret" },
      tips: { briefSuggestionDismissed: true },
      export: { pdfPageSize: "a5" },
    });
    const record = buildUserSettings(prefs);
    expect(record.theme.mode).toBe("dark");
    expect(record.writing).toMatchObject({ fontSize: 20, editorViewMode: "hybrid" });
    expect(record.workspace).toMatchObject({ leftWidth: 31, rightCollapsed: true, aiChatWidth: 384 });
    expect(record.ai.models).toEqual({ anthropic: "claude-opus-4-8", openai: "gpt-5.4" });
    expect(record.ai.activeProvider).toBe("openai");
    expect(JSON.stringify(record)).not.toContain("sk-secret");
    expect(record.tips.briefSuggestionDismissed).toBe(true);
    expect(record.export.pdfPageSize).toBe("a5");
  });
});

describe("settings sync", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function setup(hadInitialSettings: boolean, send = vi.fn(async (_settings: unknown): Promise<unknown> => ({}))) {
    const prefs = createPreferences(memoryStorage());
    await restoreAll(prefs);
    const status = createSaveStatus();
    const log = vi.fn();
    const sync = createSettingsSync({ build: () => buildUserSettings(prefs), send, status, log, hadInitialSettings });
    subscribeAll(prefs, () => sync.changed());
    sync.start();
    await vi.advanceTimersByTimeAsync(0);
    return { prefs, status, log, send, sync };
  }

  it("the baseline is not sent when the account had settings, and is sent when it had none", async () => {
    expect((await setup(true)).send).not.toHaveBeenCalled();
    const fresh = await setup(false);
    expect(fresh.send).toHaveBeenCalledTimes(1);
    expect(fresh.send.mock.calls[0]![0]).toMatchObject({ version: 1, theme: { mode: "light" } });
  });

  it("a burst of changes is one send, 900 ms after the last, reported on the status", async () => {
    const { prefs, send, status } = await setup(true);
    prefs.theme.patch({ themeMode: "dark" });
    await vi.advanceTimersByTimeAsync(600);
    prefs.writing.setField("fontSize", 21);
    await vi.advanceTimersByTimeAsync(600);
    prefs.layout.patch({ leftCollapsed: true });
    await vi.advanceTimersByTimeAsync(899);
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(send).toHaveBeenCalledTimes(1);
    expect(send.mock.calls[0]![0]).toMatchObject({ theme: { mode: "dark" }, writing: { fontSize: 21 }, workspace: { leftCollapsed: true } });
    expect(status.get()).toMatchObject({ status: "saved", scope: "settings", message: null });
  });

  it("nothing is sent when the record came back to what was sent", async () => {
    const { prefs, send } = await setup(true);
    prefs.theme.patch({ themeMode: "dark" });
    prefs.theme.patch({ themeMode: "light" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(send).not.toHaveBeenCalled();
  });

  it("after a failure the error is shown and logged, and the next change resends everything", async () => {
    const send = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue({});
    const { prefs, status, log } = await setup(true, send);
    prefs.theme.patch({ themeMode: "dark" });
    await vi.advanceTimersByTimeAsync(900);
    expect(status.get()).toMatchObject({ status: "error", scope: "settings" });
    expect(log).toHaveBeenCalledWith("Could not sync user settings", expect.any(Error));
    // A change that ends where the failed record was is still sent: the last-sent copy was forgotten.
    prefs.theme.patch({ themeMode: "system" });
    prefs.theme.patch({ themeMode: "dark" });
    await vi.advanceTimersByTimeAsync(900);
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1]![0]).toMatchObject({ theme: { mode: "dark" } });
    expect(status.get().status).toBe("saved");
  });
});

describe("the assistant settings on a shared device", () => {
  it("the second account gets its own settings; the first account's are parked and come back", async () => {
    const storage = memoryStorage();
    const store = createAssistantStore(storage);
    await store.restore();
    await switchAssistantOwner(storage, "account-a", store);
    store.patch({ activeProvider: "openai", contextLevel: "high" });

    // Account B on the same device starts from the defaults.
    const second = createAssistantStore(storage);
    await second.restore();
    await switchAssistantOwner(storage, "account-b", second);
    expect(second.get()).toMatchObject({ activeProvider: "gemini", contextLevel: "medium" });
    expect(storage.items["penwold-ai-owner"]).toBe("account-b");
    expect(JSON.parse(storage.items["penwold-ai-settings:account-a"]!).state).toMatchObject({ activeProvider: "openai", contextLevel: "high" });
    second.patch({ activeProvider: "anthropic" });

    // A again: A's settings are back and B's wait under B's key.
    const third = createAssistantStore(storage);
    await third.restore();
    await switchAssistantOwner(storage, "account-a", third);
    expect(third.get()).toMatchObject({ activeProvider: "openai", contextLevel: "high" });
    expect(JSON.parse(storage.items["penwold-ai-settings:account-b"]!).state.activeProvider).toBe("anthropic");
  });

  it("the same account keeps its settings untouched", async () => {
    const storage = memoryStorage({ "penwold-ai-owner": "a", "penwold-ai-settings": JSON.stringify({ state: { boundedTurns: true }, version: 0 }) });
    const store = createAssistantStore(storage);
    await store.restore();
    await switchAssistantOwner(storage, "a", store);
    expect(store.get().boundedTurns).toBe(true);
    expect(Object.keys(storage.items).sort()).toEqual(["penwold-ai-owner", "penwold-ai-settings"]);
  });
});
