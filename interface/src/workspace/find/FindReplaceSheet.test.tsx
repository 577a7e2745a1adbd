import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../../catalog/i18n";
import type { DocumentNode, Project } from "../records/types";
import { ApiError } from "../../session/apiError";
import { createSaveStatus } from "../state/saveStatus";
import { DOCUMENTS_REPLACED_EVENT, FindReplaceSheet, type FindReplaceSheetProps } from "./FindReplaceSheet";

const node = (id: string, title: string, updatedAt: Date | string = "2026-05-01T08:00:00Z") =>
  ({ id, parentId: null, title, nodeKind: "document", sortOrder: 0, createdAt: "2026-01-01T00:00:00Z", updatedAt }) as unknown as DocumentNode;
const project = { id: "p1", documents: [node("d1", "Chapter One"), node("d2", "Chapter Two", new Date("2026-05-02T09:30:00.250Z"))] } as unknown as Project;

const occurrence = (ordinal: number) => ({ id: `d1:${ordinal}`, ordinal, excerpt: "near Idra here", previewBefore: "near ", previewMatch: "Idra", previewAfter: " here" });

let root: Root | null = null;
let container: HTMLDivElement;

function mount(overrides: Partial<FindReplaceSheetProps> = {}) {
  const api = {
    findInDocuments: vi.fn(async () => [
      { documentId: "d1", total: 120, occurrences: Array.from({ length: 50 }, (_, i) => occurrence(i)) },
      { documentId: "d2", total: 1, occurrences: [occurrence(0)] },
      { documentId: "elsewhere", total: 4, occurrences: [] },
    ]),
    replaceInDocuments: vi.fn(async () => ({ updatedDocuments: [{ id: "d1", title: "Chapter One", contentJson: "{}", contentText: "Ida", updatedAt: "2026-06-01T10:00:00Z" }], replacedMatches: 121 })),
  };
  const status = createSaveStatus();
  const props: FindReplaceSheetProps = {
    open: true,
    project,
    selectedFolderId: null,
    selectedDocumentIds: [],
    api,
    confirm: vi.fn(async () => true),
    status,
    log: vi.fn(),
    onOpenChange: vi.fn(),
    onOpenOccurrence: vi.fn(),
    onChanged: vi.fn(),
    ...overrides,
  };
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() =>
    root!.render(
      <I18nProvider i18n={i18n}>
        <FindReplaceSheet {...props} />
      </I18nProvider>,
    ),
  );
  return { props, api, status };
}

function type(label: string, value: string) {
  const field = container.querySelector<HTMLInputElement>(`input[aria-label='${label}']`)!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container.remove();
  vi.useRealTimers();
});

describe("the project find and replace sheet", () => {
  it("searches 250 ms after typing, lists at most 50 occurrences per document and opens one at its place", async () => {
    const { api, props } = mount();
    expect(container.textContent).toContain("2 documents in scope");
    type("Find", " Idra ");
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(api.findInDocuments).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(api.findInDocuments).toHaveBeenCalledWith({ projectId: "p1", documentIds: ["d1", "d2"], query: "Idra", caseSensitive: false });
    expect(container.textContent).toContain("121 matches in 2 documents");
    expect(container.querySelectorAll(".penwold-find-sheet-occurrence")).toHaveLength(51);
    expect(container.textContent).toContain("Showing the first 50 of 120 matches.");
    act(() => container.querySelectorAll<HTMLButtonElement>(".penwold-find-sheet-occurrence")[3]!.click());
    expect(props.onOpenOccurrence).toHaveBeenCalledWith({ documentId: "d1", excerpt: "near Idra here", query: "Idra", ordinal: 3, caseSensitive: false });
  });

  it("replaces in every document with matches in one request, tells open editors, and reports the count", async () => {
    const { api, props, status } = mount();
    const heard = vi.fn();
    window.addEventListener(DOCUMENTS_REPLACED_EVENT, heard);
    type("Find", "Idra");
    type("Replace with", "Ida");
    await act(() => vi.advanceTimersByTimeAsync(250));
    const button = [...container.querySelectorAll("button")].find((b) => b.textContent === "Replace all")!;
    await act(async () => button.click());
    expect(props.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Replace 121 matches?", description: "The text is replaced in 2 documents. This cannot be undone." }));
    expect(api.replaceInDocuments).toHaveBeenCalledWith({
      projectId: "p1",
      documentIds: ["d1", "d2"],
      query: "Idra",
      replacement: "Ida",
      caseSensitive: false,
      expectedUpdatedAt: { d1: "2026-05-01T08:00:00.000Z", d2: "2026-05-02T09:30:00.250Z" },
    });
    expect((heard.mock.calls[0]![0] as CustomEvent).detail.documents[0].id).toBe("d1");
    expect(props.onChanged).toHaveBeenCalled();
    expect(status.get()).toMatchObject({ status: "saved", message: "Replaced 121 matches" });
    window.removeEventListener(DOCUMENTS_REPLACED_EVENT, heard);
  });

  it.each([
    [new ApiError(409, "a document changed since it was searched"), "Document changed elsewhere.", 2],
    [new ApiError(500, "boom"), "Could not replace text", 1],
  ])("reports a refused replace (%s), searching again only after a conflict", async (failure, message, searches) => {
    const { api, props, status } = mount();
    api.replaceInDocuments.mockRejectedValueOnce(failure);
    type("Find", "Idra");
    await act(() => vi.advanceTimersByTimeAsync(250));
    const button = [...container.querySelectorAll("button")].find((b) => b.textContent === "Replace all")!;
    await act(async () => button.click());
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(status.get()).toMatchObject({ status: "error", message });
    expect(props.log).toHaveBeenCalledWith("Could not replace text", failure);
    expect(api.findInDocuments).toHaveBeenCalledTimes(searches);
    expect(container.textContent).toContain("121 matches in 2 documents");
  });
});
