import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../catalog/i18n";
import { createDialogService } from "../lib/dialogs/dialogService";
import { memoryApi, type MemoryApi } from "../workspace/dev/memoryApi";
import { seedProjects } from "../workspace/dev/seed";
import { createSaveStatus } from "../workspace/state/saveStatus";
import type { TreeOperations } from "../workspace/state/treeOperations";
import { useWorkspace } from "../workspace/ui/context";
import { WorkspaceColumns, WorkspaceView } from "../workspace/ui/WorkspaceView";
import { ImportProvider } from "./ImportProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let service: MemoryApi;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const refuse = async () => Promise.reject(new Error("not here"));

let ops: TreeOperations;
function TakeOps() {
  ops = useWorkspace().ops;
  return null;
}

async function mount() {
  service = memoryApi(seedProjects());
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceView initialProjects={service.projects} api={service.api} log={() => undefined} status={createSaveStatus()} dialogs={createDialogService()}>
          <ImportProvider api={{ importProjectArchive: refuse }} log={() => undefined}>
            <WorkspaceColumns />
            <TakeOps />
          </ImportProvider>
        </WorkspaceView>
      </I18nProvider>,
    );
  });
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
const byLabel = (name: string) => [...container.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name);
const menuButton = () => byLabel("Import Markdown, DOCX, text, Ulysses text, folder, or ZIP")!;
const rowTitle = (title: string) => [...container.querySelectorAll("button, .penwold-row-title")].find((e) => e.textContent?.trim() === title);

async function choose(testId: string, files: File[]) {
  const input = container.querySelector<HTMLInputElement>(`[data-testid="${testId}"]`)!;
  Object.defineProperty(input, "files", { value: files, configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

describe("the import menu", () => {
  it("offers files and folders, and is disabled on a system folder", async () => {
    await mount();
    expect(menuButton().disabled).toBe(false);
    await act(async () => menuButton().click());
    expect([...container.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent)).toEqual(["Files or ZIP", "Folder"]);
    await act(async () => rowTitle("Characters")!.closest("button")!.click());
    await settle();
    expect(menuButton().disabled).toBe(true);
  });

  it("is disabled while an export runs, and a drop or pick meanwhile creates nothing", async () => {
    await mount();
    const before = service.projects[0]!.documents.length;
    let finish!: () => void;
    let exporting!: Promise<boolean>;
    await act(async () => {
      exporting = ops.gate.run("export", () => new Promise<void>((resolve) => (finish = resolve)));
    });
    expect(menuButton().disabled).toBe(true);
    await choose("import-files-input", [new File(["# Storm"], "storm.md")]);
    expect(service.projects[0]!.documents.length).toBe(before);
    await act(async () => {
      finish();
      await exporting;
    });
    expect(menuButton().disabled).toBe(false);
  });

  it("creates the chosen files and selects the first one", async () => {
    await mount();
    await choose("import-files-input", [new File(["# Storm\n\nRain on the glass."], "storm.md"), new File(["Calm after."], "calm.txt")]);
    const created = service.projects[0]!.documents.slice(-2).map((node) => node.title);
    expect(created).toEqual(["Storm", "Calm after."]);
    expect(container.querySelector(".penwold-doc-row.is-current")?.textContent).toContain("Storm");
  });

  it("shows the error dialog with its two buttons, and clears the picker", async () => {
    await mount();
    await choose("import-files-input", [new File(["x"], "scan.pdf")]);
    const dialog = container.querySelector('[role="alertdialog"]')!;
    expect(dialog.textContent).toContain("No readable text found");
    expect(dialog.textContent).toContain("scan.pdf: PDF import is not supported yet.");
    expect(byLabel("Close import error")).toBeDefined();
    expect(byLabel("Try another file")).toBeDefined();
    await act(async () => byLabel("Close import error")!.click());
    expect(container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(container.querySelector<HTMLInputElement>('[data-testid="import-files-input"]')!.value).toBe("");
  });
});
