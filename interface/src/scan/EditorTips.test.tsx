import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorTips, type EditorTipsProps } from "./EditorTips";
import { renderWithCatalogue, unmountAll } from "./testRender";
import { NO_TIPS, READING_QUESTION, type TipState } from "./tips";

afterEach(unmountAll);

// The tips as the shell keeps them: the latest state, seen by the test too.
let stored: TipState = NO_TIPS;
function WithTips(props: Omit<EditorTipsProps, "tips" | "onTipsChange">) {
  const [tips, setTips] = useState<TipState>(NO_TIPS);
  return (
    <EditorTips
      {...props}
      tips={tips}
      onTipsChange={(next) => {
        stored = next;
        setTips(next);
      }}
    />
  );
}

function render(over: Partial<EditorTipsProps>): Promise<HTMLElement> {
  stored = NO_TIPS;
  const props: Omit<EditorTipsProps, "tips" | "onTipsChange"> = {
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
  return renderWithCatalogue(<WithTips {...props} />);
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

  it("counts a decline in the writer's tips and shows nothing more", async () => {
    const view = await render({});
    await act(async () => button(view, "Not now").click());
    expect(stored.advancedGiftDeclines).toBe(1);
    expect(view.querySelector(".penwold-editor-tip")).toBeNull();
  });

  it("shows the scan tip first for a long unscanned document, and Scan dismisses it for good", async () => {
    const onScan = vi.fn();
    const view = await render({ anyScanned: false, document: { scanState: "never_scanned", characters: 1200 }, onScan });
    expect(view.textContent).toContain("This might be a good moment for a Scan");
    await act(async () => button(view, "Scan").click());
    expect(onScan).toHaveBeenCalledOnce();
    expect(stored.scanSuggestionDismissed).toBe(true);
    expect(view.textContent).not.toContain("This might be a good moment for a Scan");
  });

  it("offers nothing while the advanced model is not available", async () => {
    const view = await render({ advancedStatus: vi.fn().mockResolvedValue({ available: false, pausedToday: false, lastQuestion: null }) });
    expect(view.querySelector(".penwold-editor-tip")).toBeNull();
  });
});
