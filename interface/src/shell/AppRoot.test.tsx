import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { i18n } from "../catalog/i18n";
import { AppRoot } from "./AppRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("AppRoot", () => {
  it("renders the catalog text through Lingui and reports browser mode without a host bridge", async () => {
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => {
      root.render(
        <I18nProvider i18n={i18n}>
          <AppRoot />
        </I18nProvider>,
      );
    });
    expect(host.textContent).toContain("Write quietly.");
    expect(host.querySelector("main")?.dataset.native).toBe("false");
    root.unmount();
  });
});
