import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Annotation, DocumentNode, Project } from "../workspace/records/types";
import { NotesView } from "./NotesView";
import { startScan } from "./ScanButton";
import { readIntake, summaryStatus } from "./scanState";
import { SummaryView } from "./SummaryView";
import { renderWithCatalogue as render, unmountAll } from "./testRender";

afterEach(unmountAll);

const intake = (fictionJson: string, evidenceJson = "[]", contentKind = "fiction") => ({
  contentKind,
  synopsis: "Idra lights the lamps.",
  fictionJson,
  nonfictionJson: "{}",
  evidenceJson,
  createdAt: "2027-01-01T00:00:00.000Z",
});

const node = (over: Partial<DocumentNode>): DocumentNode =>
  ({ id: "d1", nodeKind: "document", title: "Chapter", scanState: "fresh", intakes: [], ...over }) as DocumentNode;

const project = (over: Partial<Project> = {}): Project =>
  ({
    id: "p",
    characters: [{ id: "c1", name: "Idra", summary: "", characteristics: "Lamplighter", sourceDocumentsJson: '["d1"]' }],
    locations: [{ id: "l1", name: "Elsewhere", summary: "", sourceDocumentsJson: '["d9"]' }],
    periods: [],
    annotations: [],
    ...over,
  }) as unknown as Project;

describe("scan start", () => {
  const base = { scanState: "never_scanned" as const, isBrief: false, projectLanguage: "auto" as const, detectedLanguage: "it", words: { title: "t", description: "d", confirmLabel: "c" } };

  it("asks before reading a fresh document again, and stops when declined", async () => {
    const onReviewRequest = vi.fn();
    const confirm = vi.fn().mockResolvedValue(false);
    expect(await startScan({ ...base, scanState: "fresh", selectedText: "", confirm, onReviewRequest })).toBeNull();
    expect(confirm).toHaveBeenCalledOnce();
    expect(onReviewRequest).not.toHaveBeenCalled();
  });

  it("scans a selected passage of a fresh document without asking", async () => {
    const onReviewRequest = vi.fn();
    const confirm = vi.fn();
    await startScan({ ...base, scanState: "fresh", selectedText: "  the lamps  ", confirm, onReviewRequest });
    expect(confirm).not.toHaveBeenCalled();
    expect(onReviewRequest).toHaveBeenCalledWith(
      expect.objectContaining({ selectedText: "the lamps", displayText: "Scan del passaggio...", language: "it", autoSend: true, reviewWithMemory: true }),
    );
  });

  it("targets the brief in the brief, else the document", async () => {
    const onReviewRequest = vi.fn();
    await startScan({ ...base, projectLanguage: "en", isBrief: true, selectedText: "", confirm: vi.fn(), onReviewRequest });
    await startScan({ ...base, projectLanguage: "en", selectedText: "", confirm: vi.fn(), onReviewRequest });
    expect(onReviewRequest.mock.calls.map((c) => c[0].displayText)).toEqual(["Scanning the project brief...", "Scanning this document..."]);
    expect(onReviewRequest.mock.calls[1]?.[0]).not.toHaveProperty("selectedText");
  });
});

describe("the Desk's Summary", () => {
  it("reads an intake whose JSON does not parse as empty, and lists the cards from the project", async () => {
    expect(readIntake([intake("{not json", "also not")])?.evidence).toEqual([]);
    const view = await render(
      <SummaryView project={project()} document={node({ intakes: [intake("{not json")] })} synopsis={null} onSaveSynopsis={vi.fn()} onOpenCard={vi.fn()} />,
    );
    expect(view.textContent).toContain("Idra — Lamplighter");
    expect(view.textContent).not.toContain("Elsewhere");
    expect(view.textContent).toContain("Nothing saved yet.");
    expect(view.textContent).toContain("Idra lights the lamps.");
  });

  it("says when the intake is for an earlier version, and shows the evidence quotes", async () => {
    const evidence = JSON.stringify([{ text: "Idra hooked the pole", from: 0, to: 20 }]);
    const view = await render(
      <SummaryView project={project()} document={node({ scanState: "outdated", intakes: [intake("{}", evidence)] })} synopsis="Mine." onSaveSynopsis={vi.fn()} onOpenCard={vi.fn()} />,
    );
    expect(view.textContent).toContain("This was written for an earlier version of the document.");
    expect(view.textContent).toContain("“Idra hooked the pole”");
    expect(view.textContent).toContain("Mine.");
    expect(view.textContent).toContain("The last scan wrote a different one. Read it.");
    expect(summaryStatus("outdated", [intake("{}")])).toBe("outdated");
    expect(summaryStatus("fresh", [])).toBe("none");
  });

  it("keeps the editor open with its text when the save fails", async () => {
    const onSaveSynopsis = vi.fn().mockRejectedValue(new Error("offline"));
    const view = await render(<SummaryView project={project()} document={node({})} synopsis={null} onSaveSynopsis={onSaveSynopsis} onOpenCard={vi.fn()} />);
    act(() => (view.querySelector(".penwold-synopsis") as HTMLButtonElement).click());
    const field = view.querySelector("textarea")!;
    expect(field.value).toBe("");
    await act(async () => (view.querySelector(".penwold-button.is-primary") as HTMLButtonElement).click());
    expect(view.querySelector("textarea")).not.toBeNull();
    expect(view.textContent).toContain("That did not reach the server. Your text is still here — try again in a moment.");
  });
});

describe("the Desk's Notes", () => {
  const notes: Annotation[] = [
    { id: "a", documentId: "d1", rangeFrom: 3, rangeTo: 8, quote: "lamps", body: "Brighter?", state: "open" },
    { id: "b", documentId: "d1", rangeFrom: 12, rangeTo: 12, quote: "Vell", body: "Name", state: "resolved" },
  ];

  it("counts open notes, says which passage was deleted, and hides a deleted note at once", async () => {
    const onDelete = vi.fn();
    const view = await render(<NotesView notes={notes} onStateChange={vi.fn()} onDelete={onDelete} onReveal={vi.fn()} />);
    expect(view.textContent).toContain("1 open note · 2");
    expect(view.querySelector('[data-note-id="b"]')?.textContent).toContain("The passage of this note was deleted.");
    expect(view.querySelector('[data-note-id="a"]')?.textContent).not.toContain("deleted");
    act(() => (view.querySelector('[data-note-id="a"] [aria-label="Delete note"]') as HTMLButtonElement).click());
    expect(onDelete).toHaveBeenCalledWith("a");
    expect(view.querySelector('[data-note-id="a"]')).toBeNull();
  });

  it("offers the empty and no-document texts", async () => {
    expect((await render(<NotesView notes={[]} onStateChange={vi.fn()} onDelete={vi.fn()} onReveal={vi.fn()} />)).textContent).toBe(
      "Select a passage in the editor, right-click, and choose Add note.",
    );
    expect((await render(<NotesView notes={null} onStateChange={vi.fn()} onDelete={vi.fn()} onReveal={vi.fn()} />)).textContent).toBe("Select a document to see its notes.");
  });
});
