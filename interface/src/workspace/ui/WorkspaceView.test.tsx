import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../../catalog/i18n";
import { createDialogService } from "../../lib/dialogs/dialogService";
import { memoryApi, type MemoryApi } from "../dev/memoryApi";
import { seedProjects } from "../dev/seed";
import { createSaveStatus, type SaveStatusStore } from "../state/saveStatus";
import { WorkspaceView } from "./WorkspaceView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let service: MemoryApi;
let status: SaveStatusStore;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

async function mount(projects = seedProjects()) {
  service = memoryApi(projects);
  status = createSaveStatus();
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceView initialProjects={service.projects} api={service.api} log={() => undefined} status={status} dialogs={createDialogService()} />
      </I18nProvider>,
    );
  });
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const button = (name: string, within: ParentNode = container) =>
  [...within.querySelectorAll("button")].find(
    (b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name || b.querySelector(".penwold-row-title")?.textContent === name,
  )!;
const documentsColumn = () => container.querySelector<HTMLElement>(".penwold-documents")!;
const rows = () => [...documentsColumn().querySelectorAll<HTMLElement>(".penwold-doc-row:not(.penwold-placeholder)")].map((r) => r.dataset.documentId);

async function click(element: Element, init: MouseEventInit = {}) {
  await act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init }));
  });
  await settle();
}

async function press(init: KeyboardEventInit) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init }));
  });
  await settle();
}

describe("the new document shortcut", () => {
  it.each([
    ["Ctrl+N", { key: "n", ctrlKey: true }, true],
    ["Cmd+N", { key: "N", metaKey: true }, true],
    ["Ctrl+Shift+N", { key: "N", ctrlKey: true, shiftKey: true }, false],
    ["Ctrl+Alt+N", { key: "n", ctrlKey: true, altKey: true }, false],
    ["a plain N", { key: "n" }, false],
  ])("%s: a document in the current folder when it is the shortcut", async (_, keys, creates) => {
    await mount();
    await click(button("Part Two: The Lamp"));
    await press(keys);
    expect(service.calls.filter((c) => c.startsWith("createNode"))).toEqual(creates ? ["createNode part2 document"] : []);
    if (creates) expect(rows()).toHaveLength(2);
  });

  it("with a system folder selected it refuses and creates nothing", async () => {
    await mount();
    await click(button("Characters"));
    expect(documentsColumn().textContent).toContain("Create profile documents from the matching project cards.");
    await press({ key: "n", ctrlKey: true });
    expect(service.calls.some((c) => c.startsWith("createNode"))).toBe(false);
    expect(status.get()).toMatchObject({ status: "error", message: "Create profile documents from cards" });
  });
});

describe("the columns", () => {
  it("a project without documents leaves no current document and says so", async () => {
    await mount();
    await click(button("Field notes"));
    expect(documentsColumn().textContent).toContain("No documents here yet.");
    expect(container.querySelector(".penwold-doc-row.is-current")).toBeNull();
    expect(container.querySelector(".penwold-count-line")!.textContent).toBe("0 documents");
  });

  it("the count line counts the whole project's documents, the brief and profiles left out", async () => {
    await mount();
    expect(container.querySelector(".penwold-count-line")!.textContent).toBe("5 documents");
  });

  it("Shift-click on a folder toggles its documents; Cmd-click adds one", async () => {
    await mount();
    await click(button("Part One: Arrivals"), { shiftKey: true });
    const selected = () => [...documentsColumn().querySelectorAll(".penwold-doc-row.is-selected")].map((r) => (r as HTMLElement).dataset.documentId);
    expect(selected()).toEqual(["prologue", "ch1", "ch2", "int1"]);
    await click(button("Part One: Arrivals"), { shiftKey: true });
    expect(selected()).toEqual(["prologue"]);
    const ch3 = documentsColumn().querySelector('[data-document-id="ch3"] [role="button"]')!;
    await click(ch3, { ctrlKey: true });
    expect(selected()).toEqual(["prologue", "ch3"]);
  });

  it("Enter and Space on a row act as a click", async () => {
    await mount();
    for (const [key, id] of [
      ["Enter", "ch2"],
      [" ", "ch3"],
    ] as const) {
      const row = documentsColumn().querySelector(`[data-document-id="${id}"] [role="button"]`)!;
      await act(async () => {
        row.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
      });
      expect(container.querySelector<HTMLElement>(".penwold-doc-row.is-current")!.dataset.documentId).toBe(id);
    }
  });
});

describe("renaming in the column heading", () => {
  async function editHeading(text: string, key: "Enter" | "Escape") {
    const input = documentsColumn().querySelector<HTMLInputElement>(".penwold-heading-input")!;
    await act(async () => {
      input.focus();
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    });
    await settle();
    return input;
  }

  it.each([
    ["Enter sends the trimmed title", "  Part One: Landfall  ", "Enter", "Part One: Landfall"],
    ["Escape restores the old title", "Something else", "Escape", "Part One: Arrivals"],
    ["an empty title is not sent", "   ", "Enter", "Part One: Arrivals"],
  ] as const)("%s", async (_, text, key, expected) => {
    await mount();
    const rename = vi.spyOn(service.api, "renameNode");
    await click(button("Part One: Arrivals"));
    const input = await editHeading(text, key);
    expect(input.value).toBe(expected);
    expect(service.projects[0]!.documents.find((n) => n.id === "part1")!.title).toBe(expected);
    expect(rename).toHaveBeenCalledTimes(expected === "Part One: Arrivals" ? 0 : 1);
  });

  it("a system folder's heading cannot be edited", async () => {
    await mount();
    await click(button("Characters"));
    expect(documentsColumn().querySelector<HTMLInputElement>(".penwold-heading-input")!.disabled).toBe(true);
  });
});

describe("the new project dialog", () => {
  it("creates only with a name, sends trimmed texts, then closes and resets", async () => {
    await mount([]);
    await click(button("Start a project"));
    const dialog = () => container.querySelector<HTMLFormElement>(".penwold-new-project");
    const create = () => button("Create project", dialog()!);
    const fill = async (selector: string, text: string) => {
      const field = dialog()!.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector)!;
      await act(async () => {
        const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    };
    expect(document.activeElement).toBe(dialog()!.querySelector("input"));
    expect(create().disabled).toBe(true);
    await fill("input", "   ");
    expect(create().disabled).toBe(true);
    await fill("input", "  Salt  ");
    await fill("textarea", " An orchard by the sea. ");
    expect(create().disabled).toBe(false);
    const createProject = vi.spyOn(service.api, "createProject");
    await click(create());
    expect(createProject).toHaveBeenCalledWith({ name: "Salt", kind: "fiction", brief: "An orchard by the sea." });
    expect(dialog()).toBeNull();
    expect(status.get().message).toBe("Created project");
    await click(button("Start a project"));
    expect(dialog()!.querySelector("input")!.value).toBe("");
  });
});

describe("project tabs", () => {
  it.each([
    ["the Brief entry", "Brief"],
    ["a system folder", "Characters"],
  ])("%s on a project without a brief creates the brief first", async (_, entry) => {
    const [, essays] = seedProjects();
    essays!.documents.push({ ...seedProjects()[0]!.documents.find((n) => n.id === "sys-c")!, projectId: "essays" });
    await mount([essays!]);
    const ensureBrief = vi.spyOn(service.api, "ensureBrief");
    await click(button(entry));
    expect(ensureBrief).toHaveBeenCalledWith("essays");
    expect(service.projects[0]!.documents.some((n) => n.title === "Project Brief")).toBe(true);
  });

  it("a project with a brief opens the tab without a request", async () => {
    await mount();
    const ensureBrief = vi.spyOn(service.api, "ensureBrief");
    await click(button("Brief"));
    expect(ensureBrief).not.toHaveBeenCalled();
    expect(container.querySelector(".penwold-system-group .is-selected")?.textContent).toContain("Brief");
  });
});
