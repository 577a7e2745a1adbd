import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorTips, type EditorTipsProps } from "./EditorTips";
import { renderWithCatalogue, unmountAll } from "./testRender";
import { READING_QUESTION, TIPS_KEY } from "./tips";

beforeEach(() => localStorage.clear());
afterEach(unmountAll);

function render(over: Partial<EditorTipsProps>): Promise<HTMLElement> {
  const props: EditorTipsProps = {
    projectId: "p",
    documentId: "d",
    anyScanned: true,
    document: { scanState: "fresh", characters: 5000 },
    briefCharacters: 1000,
    assistantAvailable: true,
    words: 800,
    advancedStatus: vi.fn().mockResolvedValue({ available: true, pausedToday: false, lastQuestion: null }),
    onScan: vi.fn(),
    onOpenBrief: vi.fn(),
    onTakeOffer: vi.fn(),
    ...over,
  };
  return renderWithCatalogue(<EditorTips {...props} />);
}

const button = (view: HTMLElement, text: string) => [...view.querySelectorAll("button")].find((b) => b.textContent === text)!;

describe("editor tips", () => {
  it("offers a reading of the chapter and puts the reading question in the composer", async () => {
    const onTakeOffer = vi.fn();
    const view = await render({ onTakeOffer });
    expect(view.textContent).toContain("Let an advanced model read this chapter");
    await act(async () => button(view, "Try it").click());
    expect(onTakeOffer).toHaveBeenCalledWith(READING_QUESTION);
  });

  it("counts a decline on the device and shows nothing more", async () => {
    const view = await render({});
    await act(async () => button(view, "Not now").click());
    expect(JSON.parse(localStorage.getItem(TIPS_KEY)!).advancedGiftDeclines).toBe(1);
    expect(view.querySelector(".penwold-editor-tip")).toBeNull();
  });

  it("shows the scan tip first for a long unscanned document, and Scan dismisses it for good", async () => {
    const onScan = vi.fn();
    const view = await render({ anyScanned: false, document: { scanState: "never_scanned", characters: 1200 }, onScan });
    expect(view.textContent).toContain("This might be a good moment for a Scan");
    await act(async () => button(view, "Scan").click());
    expect(onScan).toHaveBeenCalledOnce();
    expect(JSON.parse(localStorage.getItem(TIPS_KEY)!).scanSuggestionDismissed).toBe(true);
  });

  it("offers nothing while the advanced model is not available", async () => {
    const view = await render({ advancedStatus: vi.fn().mockResolvedValue({ available: false, pausedToday: false, lastQuestion: null }) });
    expect(view.querySelector(".penwold-editor-tip")).toBeNull();
  });
});
