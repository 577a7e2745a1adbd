import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { memoryApi } from "../workspace/dev/memoryApi";
import { seedProjects } from "../workspace/dev/seed";
import { createSaveStatus } from "../workspace/state/saveStatus";
import { createDialogService } from "../lib/dialogs/dialogService";
import { initialsOf } from "./AccountMenu";
import { feedbackContext, sendFeedback } from "./feedback";
import { memoryStorage } from "./prefs/storage";
import { SELECTION_KEY } from "./selectionRestore";
import { WorkspaceRoot, type WorkspaceRootServices } from "./WorkspaceRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The shell's side only: a stand-in editor that shows what it was handed and asks for focus mode.
vi.mock("../editor/DocumentEditor", async () => {
  const { useEditorPane } = await import("../editor/pane");
  return {
    DocumentEditor: function StandInEditor() {
      const pane = useEditorPane();
      return (
        <div className="penwold-editor-pane" data-document={pane.document?.id ?? ""}>
          {/* The text surface marks every Escape as handled, as the real one does. */}
          <div
            className="ProseMirror"
            contentEditable
            suppressContentEditableWarning
            tabIndex={0}
            onKeyDown={(event) => event.key === "Escape" && event.preventDefault()}
          >
            Text
          </div>
          {!pane.isFocusMode && (
            <button type="button" onClick={() => pane.onFocusModeChange(true)}>
              Focus mode
            </button>
          )}
        </div>
      );
    },
  };
});

/** A media query list that answers from `state` and can be flipped. */
function mediaQueries(state: { wide: boolean; dark: boolean }) {
  const lists = new Map<string, { listeners: Set<() => void> }>();
  const matches = (query: string) => (query.includes("prefers-color-scheme") ? state.dark : state.wide);
  window.matchMedia = ((query: string) => {
    const entry = lists.get(query) ?? { listeners: new Set() };
    lists.set(query, entry);
    return {
      get matches() {
        return matches(query);
      },
      media: query,
      addEventListener: (_: string, listener: () => void) => entry.listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => entry.listeners.delete(listener),
    } as unknown as MediaQueryList;
  }) as typeof window.matchMedia;
  return () => lists.forEach((entry) => entry.listeners.forEach((listener) => listener()));
}

let container: HTMLDivElement;
let root: Root;
const media = { wide: true, dark: false };
let changeMedia: () => void;

beforeEach(() => {
  media.wide = true;
  media.dark = false;
  changeMedia = mediaQueries(media);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  document.documentElement.className = "";
});

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

async function mount(options: { storage?: ReturnType<typeof memoryStorage>; userSettings?: unknown; projects?: ReturnType<typeof seedProjects> } = {}) {
  const service = memoryApi(options.projects ?? seedProjects());
  const storage = options.storage ?? memoryStorage();
  const saveSettings = vi.fn(async (settings: unknown) => settings);
  (service.api as { saveSettings: unknown }).saveSettings = saveSettings;
  const services: WorkspaceRootServices = {
    api: service.api,
    log: () => undefined,
    storage,
    status: createSaveStatus(),
    dialogs: createDialogService(),
    pageFetch: vi.fn(),
    token: async () => "token",
    readProfile: async () => null,
  };
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceRoot
          initialProjects={service.projects as never}
          initialUserSettings={options.userSettings ?? null}
          initialAnnouncements={[]}
          ownerId="writer-1"
          openingAlreadyShown
          services={services}
        />
      </I18nProvider>,
    );
  });
  await settle();
  return { storage, saveSettings };
}

const byLabel = (label: string) => container.querySelector<HTMLElement>(`[aria-label="${label}"]`);
async function click(element: Element | null) {
  expect(element).not.toBeNull();
  await act(async () => element!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await settle();
}
async function press(key: string) {
  await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
  await settle();
}

describe("the workspace root", () => {
  it("applies the account's settings once the stores are restored, and only then the theme", async () => {
    const storage = memoryStorage({ "penwold:theme:v1": JSON.stringify({ state: { themeMode: "light" }, version: 1 }) });
    const { saveSettings } = await mount({ storage, userSettings: { version: 1, theme: { mode: "dark" }, workspace: { leftCollapsed: true } } });
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(container.querySelector(".penwold-shell")!.getAttribute("style")).toContain("--penwold-workspace-columns: 60px 0px");
    expect(byLabel("Expand Editorial Desk")).toBeNull();
    // The account's own settings are the baseline: nothing goes back.
    expect(saveSettings).not.toHaveBeenCalled();
  });

  it("lists a card tab's cards in the sidebar and clears the card selection when another tab opens", async () => {
    await mount();
    const entry = (label: string) => [...container.querySelectorAll(".penwold-system-group button")].find((b) => b.textContent?.includes(label)) ?? null;
    const rows = () => [...container.querySelectorAll<HTMLElement>('[data-card-list="character"] .penwold-card-row')];
    await click(entry("Characters"));
    expect(rows().map((row) => row.dataset.cardId)).toEqual(["c1", "c2", "c3"]);
    await click(rows()[1]!.querySelector(".penwold-card-row-main"));
    expect(rows()[1]!.classList.contains("is-shown")).toBe(true);
    await click(entry("Locations"));
    expect(container.querySelector('[data-card-list="location"]')).not.toBeNull();
    await click(entry("Characters"));
    expect(rows().some((row) => row.classList.contains("is-shown"))).toBe(false);
  });

  it("restores the stored selection and writes every change back", async () => {
    const storage = memoryStorage({
      [SELECTION_KEY]: JSON.stringify({ projectId: "harbour", folderId: "part1", documentId: "ch2", selectionMode: "document", projectTab: "brief" }),
    });
    await mount({ storage });
    expect(container.querySelector<HTMLElement>(".penwold-doc-row.is-current")!.dataset.documentId).toBe("ch2");
    await click([...container.querySelectorAll(".penwold-system-group button")].find((b) => b.textContent?.includes("Characters")) ?? null);
    expect(JSON.parse(storage.items[SELECTION_KEY]!)).toMatchObject({ projectId: "harbour", selectionMode: "project", projectTab: "characters" });
    expect(container.querySelector('.penwold-main-pane [data-project-tab="characters"]')).not.toBeNull();
    expect(container.querySelector('[data-card-list="character"]')).not.toBeNull();
  });

  it("focus mode floats the pane; Escape leaves it and does nothing outside it", async () => {
    await mount();
    await press("Escape");
    expect(container.querySelector(".penwold-focus-panel")).toBeNull();
    const editor = container.querySelector(".penwold-editor-pane");
    expect(editor).not.toBeNull();
    await click([...container.querySelectorAll(".penwold-main-pane button")].find((b) => b.textContent === "Focus mode") ?? null);
    expect(container.querySelector(".penwold-main-pane.penwold-focus-panel")).not.toBeNull();
    expect(container.querySelector(".penwold-editor-pane"), "the editor is not remounted").toBe(editor);
    expect(container.querySelector(".penwold-topbar")).toBeNull();
    expect(byLabel("Resize navigation")!.getAttribute("aria-disabled")).toBe("true");
    await press("Escape");
    expect(container.querySelector(".penwold-focus-panel")).toBeNull();
    expect(container.querySelector(".penwold-topbar")).not.toBeNull();
  });

  it("without any project the main pane is the editor's empty state, offering the sample", async () => {
    await mount({ projects: [] });
    const pane = container.querySelector(".penwold-main-pane")!;
    expect(pane.querySelector(".penwold-editor-empty-brand")?.textContent).toBe("Penwold");
    expect(pane.textContent).toContain("Write quietly.");
    expect(pane.textContent).toContain("Preparing a place for the project brief.");
    expect([...pane.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Start a project", "Explore a sample project"]);
  });

  it("Escape with the caret in the text leaves focus mode and keeps the caret there", async () => {
    await mount();
    await click([...container.querySelectorAll(".penwold-main-pane button")].find((b) => b.textContent === "Focus mode") ?? null);
    const text = container.querySelector<HTMLElement>(".ProseMirror")!;
    text.focus();
    await act(async () => text.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    await settle();
    expect(container.querySelector(".penwold-focus-panel")).toBeNull();
    expect(document.activeElement).toBe(text);
  });

  it("the system theme follows the system preference as it changes", async () => {
    await mount({ userSettings: { version: 1, theme: { mode: "system" } } });
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    media.dark = true;
    await act(async () => changeMedia());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.style.colorScheme).toBe("dark");
  });

  it("a narrow window has the bar with its theme toggle cycling light, dark, system", async () => {
    media.wide = false;
    await mount();
    expect(container.querySelector(".penwold-shell-left")).toBeNull();
    const toggle = () => container.querySelector<HTMLElement>(".penwold-theme-toggle")!;
    const labels: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      labels.push(toggle().getAttribute("aria-label")!);
      await click(toggle());
    }
    expect(labels).toEqual(["Theme: Light. Switch to Dark", "Theme: Dark. Switch to System", "Theme: System. Switch to Light"]);
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "Projects") ?? null);
    expect(document.querySelector('[role="dialog"][aria-label="Projects and documents"]')).not.toBeNull();
  });
});

describe("the account button", () => {
  it.each([
    [{ name: "Ida Marsh", email: "ida@example.test" }, "IM"],
    [{ name: "ida", email: "" }, "I"],
    [{ name: "  anna  maria  rossi ", email: "" }, "AM"],
    [{ name: "", email: "writer@example.test" }, "W"],
    [{ name: "", email: "" }, "?"],
    [null, "?"],
  ])("%o shows %s", (profile, initials) => {
    expect(initialsOf(profile)).toBe(initials);
  });
});

describe("feedback", () => {
  const workspace = { projectId: "p", projectName: "Salt", documentId: "d", documentTitle: "One", mode: "document", projectTab: "brief" };

  it("without technical context only the timestamp goes", () => {
    const at = new Date("2026-05-01T10:00:00Z");
    expect(feedbackContext(false, workspace, at)).toEqual({ included: false, timestamp: "2026-05-01T10:00:00.000Z" });
    const full = feedbackContext(true, workspace, at);
    expect(full).toMatchObject({ included: true, workspace, app: { viewport: { width: window.innerWidth, height: window.innerHeight } } });
  });

  it.each([
    ["delivered", 200, { ok: true, delivered: true }, { kind: "sent", delivered: true }],
    ["kept but not mailed", 200, { ok: true, delivered: false }, { kind: "sent", delivered: false }],
    ["refused with a reason", 400, { ok: false, error: "Message is empty" }, { kind: "failed", error: "Message is empty" }],
    ["refused without one", 500, {}, { kind: "failed", error: null }],
  ])("%s", async (_, status, reply, outcome) => {
    const fetch = vi.fn(async () => new Response(JSON.stringify(reply), { status }));
    const result = await sendFeedback({ type: "bug", message: "x", context: { included: false, timestamp: "t" } }, { fetch: fetch as never, token: async () => "tok" });
    expect(result).toEqual(outcome);
    const [path, init] = fetch.mock.calls[0]! as unknown as [string, RequestInit];
    expect(path).toBe("/api/v1/feedback");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer tok");
  });

  it("a request that cannot be sent is a failure, not a success", async () => {
    const result = await sendFeedback({ type: "bug", message: "x", context: { included: false, timestamp: "t" } }, {
      fetch: (async () => {
        throw new TypeError("Failed to fetch");
      }) as never,
      token: async () => null,
    });
    expect(result).toEqual({ kind: "failed", error: null });
  });
});

describe("the activity bar", () => {
  it("follows non-quiet reports and fades 900 ms after the last; quiet reports do not light it", async () => {
    vi.useFakeTimers();
    try {
      const { ActivityBar } = await import("../workspace/ui/StatusLine");
      const status = createSaveStatus();
      await act(async () => root.render(<ActivityBar store={status} />));
      const bar = () => container.querySelector(".penwold-activity-bar")!;
      expect(bar().classList.contains("is-visible")).toBe(false);
      await act(async () => status.report("saving", "document"));
      expect(bar().className).toContain("penwold-activity-saving is-visible");
      await act(async () => vi.advanceTimersByTime(5000));
      expect(bar().classList.contains("is-visible"), "it runs for as long as the save").toBe(true);
      await act(async () => status.report("saved", "document"));
      await act(async () => vi.advanceTimersByTime(600));
      await act(async () => status.report("error", "settings"));
      await act(async () => vi.advanceTimersByTime(899));
      expect(bar().className).toContain("penwold-activity-error is-visible");
      await act(async () => vi.advanceTimersByTime(1));
      expect(bar().classList.contains("is-visible")).toBe(false);
      await act(async () => status.report("saving", "document", undefined, true));
      expect(bar().classList.contains("is-visible"), "a quiet save does not light it").toBe(false);
      await act(async () => status.report("saving", "document"));
      await act(async () => status.report("saved", "document", undefined, true));
      expect(bar().classList.contains("is-visible"), "a quiet report that is not a save hides it").toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
