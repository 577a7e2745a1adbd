import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../../catalog/i18n";
import { createDialogService } from "../../lib/dialogs/dialogService";
import { memoryApi, type MemoryApi } from "../../workspace/dev/memoryApi";
import { seedProjects } from "../../workspace/dev/seed";
import { createSaveStatus } from "../../workspace/state/saveStatus";
import { memoryStorage } from "../prefs/storage";
import { SELECTION_KEY } from "../selectionRestore";
import { WorkspaceRoot } from "../WorkspaceRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

vi.mock("../../editor/DocumentEditor", () => ({ DocumentEditor: () => <div className="penwold-editor-pane" /> }));

let container: HTMLDivElement;
let root: Root;
let service: MemoryApi;

beforeEach(() => {
  window.matchMedia = ((query: string) => ({ matches: !query.includes("prefers-color-scheme"), media: query, addEventListener() {}, removeEventListener() {} })) as never;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

async function mount(documentId: string, edit: (projects: ReturnType<typeof seedProjects>) => void = () => undefined) {
  const seed = seedProjects();
  edit(seed);
  service = memoryApi(seed);
  const storage = memoryStorage({
    [SELECTION_KEY]: JSON.stringify({ projectId: "harbour", folderId: "part1", documentId, selectionMode: "document", projectTab: "brief" }),
  });
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceRoot
          initialProjects={service.projects as never}
          initialUserSettings={null}
          initialAnnouncements={[]}
          ownerId="writer-1"
          openingAlreadyShown
          services={{ api: service.api, log: () => undefined, storage, status: createSaveStatus(), dialogs: createDialogService(), pageFetch: vi.fn(), token: async () => "token", readProfile: async () => null }}
        />
      </I18nProvider>,
    );
  });
  await settle();
}

const desk = () => container.querySelector<HTMLElement>(".penwold-desk-pane")!;
const deskText = () => desk().textContent ?? "";
async function click(element: Element | null | undefined) {
  expect(element).toBeTruthy();
  await act(async () => element!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await settle();
}
async function type(element: Element | null, value: string) {
  expect(element).toBeTruthy();
  const field = element as HTMLInputElement | HTMLSelectElement;
  const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
  await settle();
}
const row = (name: string) => desk().querySelector(`[data-desk-row="${name}"]`);
const button = (text: string) => [...desk().querySelectorAll("button")].find((b) => b.textContent?.trim() === text);

describe("the Editorial Desk", () => {
  it("adds a checklist item for the open document, checks it off and then shows only the done count", async () => {
    await mount("ch2");
    expect(row("checklist")!.textContent).toContain("—");
    await click(row("checklist"));
    expect(deskText()).toContain("Nothing to check");
    expect(deskText()).toContain("Add a check with the button above");

    await click(button("Add"));
    const add = () => desk().querySelector<HTMLButtonElement>('.penwold-checklist-form button[type="submit"]')!;
    expect(add().disabled).toBe(true);
    await type(desk().querySelector('input[placeholder="What to check…"]'), "Nine keys, eight doors");
    await click(add());
    expect(service.projects[0]!.checklistItems).toMatchObject([{ documentId: "ch2", title: "Nine keys, eight doors", category: "risk", state: "open" }]);
    expect(deskText()).toContain("1 open item");
    expect(desk().querySelector(".penwold-checklist-meta")!.textContent).toBe("Risks · Keys");

    await click(desk().querySelector(".penwold-checklist-row"));
    await type(desk().querySelectorAll("select")[1]!, "resolved");
    expect(service.calls).toContain(`updateChecklistItem ${service.projects[0]!.checklistItems[0]!.id} {"state":"resolved"}`);
    await click(button("‹ Checklist"));
    expect(deskText()).toContain("Nothing to check");
    expect(deskText()).toContain("1 done · show");
    expect(deskText()).not.toContain("Add a check with the button above");
  });

  it("keeps an item's title when it is cleared and left, saves a changed one with its note and category", async () => {
    await mount("ch2", (projects) => {
      projects[0]!.checklistItems.push({ id: "i1", documentId: null, title: "Epigraph source", description: "Check the edition", category: "source", state: "open" });
      projects[0]!.checklistItems.push({ id: "i2", documentId: null, title: "Old", description: "", category: "risk", state: "dismissed" });
    });
    await click(row("checklist"));
    expect(deskText()).toContain("1 open item");
    expect(desk().querySelector(".penwold-checklist-meta")!.textContent).toBe("Sources · Project-level");
    await click(desk().querySelector('[data-item-id="i1"]'));
    const title = () => desk().querySelector<HTMLInputElement>(".penwold-checklist-item input")!;
    await type(title(), "   ");
    await act(async () => title().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await settle();
    expect(title().value).toBe("Epigraph source");
    expect(service.calls.some((c) => c.startsWith("updateChecklistItem"))).toBe(false);

    await type(title(), "Epigraph: which edition?");
    await act(async () => title().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await settle();
    expect(service.calls).toContain('updateChecklistItem i1 {"title":"Epigraph: which edition?","description":"Check the edition","category":"source"}');
  });

  it("shows the status two documents share as Mixed and sets a new one on both with one call", async () => {
    await mount("ch1", (projects) => {
      projects[0]!.documents.find((n) => n.id === "ch2")!.status = "canon";
    });
    const setNodesStatus = vi.fn(async () => undefined);
    (service.api as { setNodesStatus: unknown }).setNodesStatus = setNodesStatus;
    const other = [...container.querySelectorAll<HTMLElement>(".penwold-doc-row")].find((r) => r.dataset.documentId === "ch2")!;
    await act(async () => other.querySelector(".penwold-row-main")!.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true })));
    await settle();
    expect(row("document")!.textContent).toBe("StatusMixed");
    expect(row("notes")!.hasAttribute("disabled")).toBe(true);
    await click(row("document"));
    expect(deskText()).toContain("Status of 2 documents");
    await type(desk().querySelector("select"), "canon");
    expect(setNodesStatus).toHaveBeenCalledTimes(1);
    expect(setNodesStatus).toHaveBeenCalledWith(expect.arrayContaining(["ch1", "ch2"]), "canon");
    expect(desk().querySelector("select")!.value).toBe("canon");
  });

  it("opens the project goal from the ring in the tree header and shows its progress", async () => {
    await mount("ch2");
    const ring = container.querySelector<HTMLElement>('.penwold-head-buttons .penwold-goal-button')!;
    expect(ring.getAttribute("aria-label")).toBe("73% · 730 of 1,000 words since this goal started");
    expect(ring.dataset.tone).toBe("going");
    await click(ring);
    expect(desk().querySelector('[data-desk-view="goal"]')).not.toBeNull();
    expect(deskText()).toContain("Project target");
    expect(deskText()).toContain("Update goal");
  });

  it("sets a document's daily goal from the Desk's goal row", async () => {
    await mount("ch2");
    expect(row("goal")!.textContent).toBe("GoalSet a target");
    await click(row("goal"));
    expect(deskText()).toContain("Document target");
    expect(deskText()).toContain("Set a target for the current document.");
    const selects = () => desk().querySelectorAll("select");
    await type(selects()[1]!, "duration");
    await type(desk().querySelector('input[type="number"]'), "1000");
    await type(selects()[2]!, "days");
    await type(desk().querySelectorAll('input[type="number"]')[1]!, "1");
    await click(button("Set goal"));
    const saved = service.calls.find((c) => c.startsWith("saveGoal"))!;
    expect(JSON.parse(saved.slice("saveGoal ".length))).toMatchObject({
      goalId: null,
      projectId: "harbour",
      documentId: "ch2",
      scope: "document",
      metric: "words",
      targetValue: 1000,
      scheduleKind: "duration",
      durationValue: 1,
      durationUnit: "days",
      deadlineAt: null,
      resetBaseline: false,
    });
    expect(deskText()).toContain("Update goal");
    expect(deskText()).toContain("Reset start to now");
  });
});
