// The Trash dialog and the news in the workspace: their texts and counts, and
// what a writer's clicks send.

import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { createDialogService } from "../lib/dialogs/dialogService";
import { memoryApi } from "../workspace/dev/memoryApi";
import { seedProjects } from "../workspace/dev/seed";
import type { Announcement, TrashListing } from "../workspace/records/types";
import { createSaveStatus } from "../workspace/state/saveStatus";
import { memoryStorage } from "./prefs/storage";
import { WorkspaceRoot } from "./WorkspaceRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

vi.mock("../editor/DocumentEditor", () => ({ DocumentEditor: () => <div className="penwold-editor-pane" /> }));

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  // A wide window in the light theme.
  window.matchMedia = ((query: string) =>
    ({ matches: !query.includes("prefers-color-scheme"), media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList) as typeof window.matchMedia;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();

async function mount({ trash, announcements = [] }: { trash?: TrashListing; announcements?: Announcement[] }) {
  const service = memoryApi(seedProjects());
  const dialogs = createDialogService();
  const api = service.api as unknown as Record<string, unknown>;
  if (trash) api.loadTrash = vi.fn(async () => trash);
  api.emptyTrash = vi.fn(async () => 1);
  api.announcements = vi.fn(async () => announcements);
  api.markAnnouncements = vi.fn(async () => undefined);
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceRoot
          initialProjects={service.projects as never}
          initialUserSettings={null}
          initialAnnouncements={announcements}
          ownerId="writer-1"
          openingAlreadyShown
          services={{
            api: service.api,
            log: () => undefined,
            storage: memoryStorage(),
            status: createSaveStatus(),
            dialogs,
            pageFetch: vi.fn(),
            token: async () => "token",
            readProfile: async () => null,
          }}
        />
      </I18nProvider>,
    );
  });
  await settle();
  return { api: api as Record<string, ReturnType<typeof vi.fn>>, dialogs };
}

const byLabel = (label: string) => [...container.querySelectorAll<HTMLElement>("[aria-label]")].find((node) => node.getAttribute("aria-label") === label) ?? null;
const text = (selector: string) => container.querySelector(selector)?.textContent ?? null;
async function click(element: Element | null | undefined) {
  expect(element).toBeTruthy();
  await act(async () => element!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await settle();
}

describe("the Trash", () => {
  it("lists projects and documents with their age in words and the count on its button", async () => {
    const trash: TrashListing = {
      projects: [{ id: "p", name: "Old Draft", deletedAt: ago(25 * 3_600_000) as never }],
      documents: [
        { id: "f", title: "Part Two", nodeKind: "folder", projectName: "Salt", itemsInside: 3, deletedAt: ago(48 * 3_600_000) as never },
        { id: "d", title: "Chapter 9", nodeKind: "document", projectName: "Salt", itemsInside: 0, deletedAt: "not a time" as never },
      ],
    };
    await mount({ trash });
    expect(byLabel("Open Trash")!.textContent).toContain("3");
    await click(byLabel("Open Trash"));
    expect(text("#penwold-trash-title")).toBe("3 items deleted");
    const details = [...container.querySelectorAll(".penwold-trash-row-detail")].map((node) => node.textContent);
    expect(details).toEqual(["Project · yesterday", "Salt · 3 items inside · 2 days ago", "Salt · recently"]);
    expect(byLabel('Delete "Chapter 9" forever')).not.toBeNull();
    expect(byLabel('Restore "Old Draft"')).not.toBeNull();
  });

  it("empties after its confirmation, singular for one item", async () => {
    const { api, dialogs } = await mount({ trash: { projects: [], documents: [{ id: "d", title: "Notes", nodeKind: "document", projectName: "Salt", itemsInside: 0, deletedAt: ago(0) as never }] } });
    await click(byLabel("Open Trash"));
    const asked = vi.spyOn(dialogs, "confirm").mockResolvedValue(true);
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "Empty Trash"));
    expect(asked).toHaveBeenCalledWith(expect.objectContaining({ title: "Empty the Trash?", description: "1 item will be deleted forever. This cannot be undone.", confirmLabel: "Empty Trash" }));
    expect(api.emptyTrash).toHaveBeenCalledTimes(1);
  });

  it("says when nothing is in it", async () => {
    await mount({ trash: { projects: [], documents: [] } });
    await click(byLabel("Open Trash"));
    expect(text("#penwold-trash-title")).toBe("Nothing in the Trash");
    expect(container.textContent).toContain("Deleted chapters and projects wait here before they go for good.");
    expect(container.textContent).not.toContain("Empty Trash");
  });
});

describe("the news", () => {
  const item = (id: string, over: Partial<Announcement> = {}): Announcement => ({
    id,
    title: `Title ${id}`,
    body: `Body of **${id}**.`,
    severity: "info",
    startsAt: "2027-01-02T10:00:00.000Z" as never,
    active: true,
    read: false,
    dismissed: false,
    ...over,
  });

  it("shows the banner, dismisses it, and the panel marks everything read once", async () => {
    const { api } = await mount({ announcements: [item("a", { severity: "warning" }), item("b", { active: false, read: true })] });
    expect(text(".penwold-banner-title")).toBe("Title a");
    await click(byLabel("Dismiss announcement"));
    expect(api.markAnnouncements).toHaveBeenCalledWith({ action: "dismiss", id: "a" });
    expect(container.querySelector(".penwold-banner")).toBeNull();

    await click([...container.querySelectorAll("button")].find((b) => b.textContent?.startsWith("News")));
    expect(text("#penwold-news-title")).toBe("Nothing new");
    const dates = [...container.querySelectorAll(".penwold-news-date")].map((node) => node.textContent);
    expect(dates[1]).toMatch(/2027.* · ended$/);
    // The body as Markdown, not its marks.
    expect(container.querySelector(".penwold-news-body")?.textContent).toBe("Body of a.");
    // The dismissed item was read already: nothing left to mark.
    expect(api.markAnnouncements).toHaveBeenCalledTimes(1);
  });

  it("a critical item keeps its banner with no dismiss; one unread item titles the panel and can be hidden", async () => {
    const { api } = await mount({ announcements: [item("c", { severity: "critical", dismissed: true })] });
    expect(text(".penwold-banner-title")).toBe("Title c");
    expect(byLabel("Dismiss announcement")).toBeNull();
    await click(container.querySelector(".penwold-banner-title"));
    expect(text("#penwold-news-title")).toBe("Title c");
    expect(api.markAnnouncements).toHaveBeenCalledWith({ action: "read", ids: ["c"] });
    const check = container.querySelector<HTMLInputElement>(".penwold-news input[type=checkbox]")!;
    await click(check);
    expect(api.markAnnouncements).toHaveBeenLastCalledWith({ action: "hide", id: "c" });
    expect(container.textContent).toContain("Nothing here yet.");
  });
});
