import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { fontStackOf, surfaceVariables, DEFAULT_TYPOGRAPHY } from "../editor/typography";
import { memoryStorage } from "./prefs/storage";
import { createWritingStore, WRITING_KEY } from "./prefs/writing";
import { sliderText, WritingPreferencesSheet, type FontBrowser } from "./WritingPreferencesSheet";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

async function mount(initial: Record<string, unknown> = {}) {
  const storage = memoryStorage({ [WRITING_KEY]: JSON.stringify({ state: initial, version: 1 }) });
  const writing = createWritingStore(storage);
  await writing.restore();
  const picks: ((family: string) => void)[] = [];
  const stops: string[] = [];
  const browser: FontBrowser = {
    browse: vi.fn((family: string, onPick: (family: string) => void) => {
      picks.push(onPick);
      return () => stops.push(family);
    }),
  };
  const layout = { resetWidths: vi.fn() };
  const render = (open: boolean) =>
    act(() =>
      root.render(
        <I18nProvider i18n={i18n}>
          <WritingPreferencesSheet open={open} onClose={() => undefined} writing={writing} layout={layout} fontBrowser={browser} />
        </I18nProvider>,
      ),
    );
  render(true);
  return { writing, browser, picks, stops, layout, render };
}

const q = (selector: string) => container.ownerDocument.querySelector<HTMLElement>(selector);
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;
async function change(element: HTMLElement | null, value: string | boolean) {
  const field = element as HTMLInputElement;
  await act(async () => {
    if (typeof value === "boolean") field.click();
    else {
      const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, value);
      field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    }
  });
}

describe("the writing preferences", () => {
  it("resolve the font stack and the surface's variables", () => {
    expect(fontStackOf({ fontPreset: "custom", customFontFamily: "   " })).toBe('Georgia, "Times New Roman", Times, serif');
    expect(fontStackOf({ fontPreset: "mono", customFontFamily: '"X"' })).toBe('"SFMono-Regular", Consolas, "Liberation Mono", ui-monospace, monospace');
    expect(surfaceVariables({ ...DEFAULT_TYPOGRAPHY, fontPreset: "custom", customFontFamily: ' "EB Garamond", serif ', paragraphIndent: Number.NaN })).toEqual({
      "--penwold-editor-font-family": '"EB Garamond", serif',
      "--penwold-editor-font-size": "18px",
      "--penwold-editor-line-height": "1.85",
      "--penwold-editor-column-width": "72cqi",
      "--penwold-editor-max-width": "760px",
      "--penwold-editor-paragraph-indent": "1.45em",
    });
    expect([sliderText(1.9, ""), sliderText(18, "px"), sliderText(1.45, "em")]).toEqual(["1.90", "18px", "1.45em"]);
  });

  it("browse the Fonts panel from the custom preset: picks replace the previous pick and keep the fallbacks", async () => {
    const { writing, browser, picks, stops, render } = await mount({ fontPreset: "custom", customFontFamily: "serif, monospace" });
    expect(q('[data-pref="customFamilyShown"]')!.textContent).toBe("No font chosen");
    await act(async () => button("Browse…").click());
    expect(browser.browse).toHaveBeenLastCalledWith("", expect.any(Function));

    await act(async () => writing.setField("customFontFamily", '"B", Georgia, serif'));
    await act(async () => button("Browse…").click());
    expect(stops).toEqual([""]); // a new browse ends the previous one
    expect(browser.browse).toHaveBeenLastCalledWith("B", expect.any(Function));
    await act(async () => picks[1]!("A"));
    expect(writing.get().customFontFamily).toBe('"A", Georgia, serif');
    await act(async () => picks[1]!("Georgia"));
    expect(writing.get().customFontFamily).toBe('"Georgia", serif');
    expect(q('[data-pref="customFamilyShown"]')!.textContent).toBe("Georgia");

    render(false); // closing the sheet ends the browse
    expect(stops).toEqual(["", "B"]);
  });

  it("hide the indent outside the book style, and reset puts every field back, the view mode too", async () => {
    const { writing, layout } = await mount({ editorViewMode: "markup", fontSize: 24, paragraphStyle: "book" });
    expect(writing.get()).toMatchObject({ editorViewMode: "markup", fontSize: 24, markupPasteMode: "paragraphs" });
    expect(q('[data-pref="paragraphIndent"]')).not.toBeNull();
    await change(q('[data-pref="paragraphStyle"]'), "web");
    expect(q('[data-pref="paragraphIndent"]')).toBeNull();
    await change(q('[data-pref="lineHeight"]'), "1.9");
    expect(q('[data-pref="lineHeight"]')!.parentElement!.querySelector("output")!.textContent).toBe("1.90");
    await change(q('[data-pref="showSpaces"]'), true);
    expect(writing.get()).toMatchObject({ paragraphStyle: "web", lineHeight: 1.9, showSpaces: true });

    await act(async () => button("Reset workspace widths").click());
    expect(layout.resetWidths).toHaveBeenCalledTimes(1);
    await act(async () => button("Reset preferences").click());
    expect(writing.get()).toMatchObject({ editorViewMode: "hybrid", fontSize: 18, paragraphStyle: "book", lineHeight: 1.85, showSpaces: false });
  });
});
