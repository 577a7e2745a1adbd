import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { ErrorBoundary } from "./ErrorBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the error boundary", () => {
  it("replaces a failed interface with the error column, logs it, and draws again on Try again", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let broken = true;
    const reload = vi.fn();
    function Fragile() {
      if (broken) throw new Error("cannot read the outline");
      return <p>drawn again</p>;
    }
    const container = document.createElement("div");
    const root = createRoot(container);
    await act(async () =>
      root.render(
        <I18nProvider i18n={i18n}>
          <ErrorBoundary reload={reload}>
            <Fragile />
          </ErrorBoundary>
        </I18nProvider>,
      ),
    );
    const text = container.textContent ?? "";
    expect(text).toContain("Penwold");
    expect(text).toContain("Something in the app stopped drawing.");
    expect(text).toContain(
      "Your writing is safe — this is the interface, not your work. The error below is the whole of what happened, and it is worth sending on.",
    );
    expect(container.querySelector("pre")?.textContent).toBe("cannot read the outline");
    const crashLine = consoleError.mock.calls.find(([first]) => first === "Penwold crashed while rendering");
    expect(crashLine?.[1]).toBeInstanceOf(Error);
    expect(String(crashLine?.[2])).toContain("Fragile");

    const button = (label: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === label)!;
    await act(async () => button("Reload").click());
    expect(reload).toHaveBeenCalledTimes(1);
    broken = false;
    await act(async () => button("Try again").click());
    expect(container.textContent).toBe("drawn again");
    act(() => root.unmount());
  });
});
