import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { createDialogService } from "../lib/dialogs/dialogService";
import { observable } from "../lib/observable";
import { memoryApi } from "../workspace/dev/memoryApi";
import { seedProjects } from "../workspace/dev/seed";
import { selectProject, type Selection } from "../workspace/tree/selection";
import { createSaveStatus } from "../workspace/state/saveStatus";
import { WorkspaceColumns, WorkspaceView } from "../workspace/ui/WorkspaceView";
import { memoryCoverStore } from "./coverStore";
import { ExportProvider, type ExportPrefsStore, type ExportServices } from "./ExportProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let downloads: Array<[string, string | undefined]>;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  downloads = [];
  window.__penwoldDownload = async (url, name) => {
    downloads.push([url, name]);
    return true;
  };
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete window.__penwoldDownload;
  vi.useRealTimers();
});

function prefsStore(): ExportPrefsStore {
  const state = observable({ pdfStyles: {} as Record<string, unknown>, pdfStyleId: null as string | null, pdfPageSize: null as string | null });
  return { ...state, patch: (fields) => state.set((was) => ({ ...was, ...fields })) };
}

async function mount(selected: string[], services: Partial<ExportServices> = {}) {
  const service = memoryApi(seedProjects());
  const all: ExportServices = {
    prefs: prefsStore(),
    updatePublishing: vi.fn(async () => ({})),
    writerName: async () => "Ana Lima",
    log: vi.fn(),
    coverLinks: { canva: "https://canva.test", reedsy: "https://reedsy.test" },
    covers: memoryCoverStore(),
    ...services,
  };
  const initialSelection = (projects: Parameters<typeof selectProject>[1][]): Selection => ({
    ...selectProject({ projectId: null, folderId: null, documentId: null, selectedIds: [], anchorId: null, mode: "document", tab: "brief" }, projects[0]!),
    selectedIds: selected,
  });
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceView initialProjects={service.projects} api={service.api} log={() => undefined} status={createSaveStatus()} dialogs={createDialogService()} initialSelection={initialSelection}>
          <ExportProvider services={all}>
            <WorkspaceColumns />
          </ExportProvider>
        </WorkspaceView>
      </I18nProvider>,
    );
  });
  return all;
}

const buttons = () => [...document.querySelectorAll("button")];
const button = (name: string) => buttons().find((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name);
const text = () => document.body.textContent ?? "";

async function openDialog(tooltip: string, item: string) {
  await act(async () => button(tooltip)!.click());
  const items = [...document.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent);
  expect(items).toEqual(["PDF...", "EPUB...", "DOCX...", "Markdown...", "HTML...", "Archive (.zip)..."]);
  await act(async () => (buttons().find((b) => b.textContent === item) as HTMLButtonElement).click());
  await act(async () => void vi.advanceTimersByTime(240));
}

function input(label: string): HTMLInputElement {
  const field = [...document.querySelectorAll("label")].find((l) => l.querySelector("span")?.textContent === label);
  return field!.querySelector("input, select, textarea") as HTMLInputElement;
}

async function type(element: HTMLInputElement | HTMLSelectElement, value: string) {
  await act(async () => {
    const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

describe("the export dialogs", () => {
  it("start on the selection when documents are selected, and the whole project sends no ids", async () => {
    await mount(["ch1", "ch2"]);
    await openDialog("Export selected documents", "DOCX...");
    expect(text()).toContain("2 selected");
    expect(text()).toContain("Chapters in reading order, as one document.");
    await act(async () => button("Download")!.click());
    expect(downloads[0]).toEqual(["/api/export?projectId=harbour&format=docx&documentIds=ch1,ch2&includeChildren=true", undefined]);

    await openDialog("Export selected documents", "Markdown...");
    const whole = [...document.querySelectorAll<HTMLInputElement>('input[name="penwold-export-scope"]')][0]!;
    await act(async () => whole.click());
    await act(async () => button("Download")!.click());
    expect(downloads[1]![0]).toBe("/api/export?projectId=harbour&format=markdown&includeChildren=true");
  });

  it("keeps each preset's own style, and only an override is sent", async () => {
    const services = await mount([]);
    await openDialog("Export full project archive", "PDF...");
    expect(text()).toContain("Nothing selected yet");
    const link = () => [...document.querySelectorAll("a")].find((a) => a.textContent === "Download")!.getAttribute("href")!;
    expect(link()).not.toContain("styleOverride");
    expect(link()).toContain("style=manuscript&pageSize=a4&pageNumbers=footer-center&showFirstPageNumber=false");

    await type(input("Heading level") as unknown as HTMLSelectElement, "h2");
    const sizes = () => [...document.querySelectorAll("label")].filter((l) => l.querySelector("span")?.textContent === "Font size").map((l) => l.querySelector("input")!.value);
    expect(sizes()).toEqual(["12pt", "14pt"]);
    await type([...document.querySelectorAll("label")].filter((l) => l.querySelector("span")?.textContent === "Font size")[1]!.querySelector("input")!, "20pt");
    expect(button("Reset")!.disabled).toBe(false);
    expect(decodeURIComponent(link())).toContain('"fontSize":"20pt"');

    const presets = [...document.querySelectorAll<HTMLInputElement>('input[name="penwold-export-preset"]')];
    await act(async () => presets[1]!.click());
    expect(sizes()).toEqual(["12.5pt", "15pt"]);
    expect(button("Reset")!.disabled).toBe(true);
    await act(async () => presets[0]!.click());
    expect(sizes()).toEqual(["12pt", "20pt"]);
    await act(async () => button("Reset")!.click());
    expect(sizes()).toEqual(["12pt", "14pt"]);
    expect(services.prefs.get().pdfStyleId).toBe("manuscript");
  });

  it("needs an EPUB title, warns about a wrong check digit, and refuses covers that are not PNG or JPEG", async () => {
    const services = await mount([]);
    await openDialog("Export full project archive", "EPUB...");
    expect(input("Title").value).toBe("The Lantern Harbour");
    await act(async () => void (await Promise.resolve()));
    expect(input("Author").value).toBe("Ana Lima");
    await type(input("Title"), "   ");
    expect(button("Download")!.disabled).toBe(true);

    await type(input("ISBN"), "978\u20130\u2013306\u201340615\u20138");
    expect(input("ISBN").value).toBe("978-0-306-40615-8");
    expect(text()).toContain("The check digit does not add up.");
    await act(async () => void vi.advanceTimersByTime(700));
    expect(services.updatePublishing).toHaveBeenLastCalledWith("harbour", expect.objectContaining({ isbn: "978-0-306-40615-8" }));

    const picker = document.querySelector<HTMLInputElement>('[data-testid="epub-cover-input"]')!;
    Object.defineProperty(picker, "files", { value: [new File(["GIF89a"], "cover.gif", { type: "image/gif" })], configurable: true });
    await act(async () => picker.dispatchEvent(new Event("change", { bubbles: true })));
    expect(text()).toContain("PNG or JPEG only.");
    Object.defineProperty(picker, "files", { value: [new File([new Uint8Array(4 * 1024 * 1024)], "big.png", { type: "image/png" })], configurable: true });
    await act(async () => picker.dispatchEvent(new Event("change", { bubbles: true })));
    expect(text()).toContain("Too heavy. Keep it under 3 MB");
  });
});
