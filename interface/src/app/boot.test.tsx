import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { boot, NATIVE_CLASS } from "./boot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
});

describe("boot in a plain browser", () => {
  it("writes the diagnostics line to the console, sets no native class, leaves right-clicks alone and offers the sign-in", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const fetch = vi.spyOn(window, "fetch").mockImplementation(async () => new Response("", { status: 404 }));
    const container = document.createElement("div");
    document.body.append(container);

    await act(async () => boot(container));
    await vi.waitFor(() => expect(container.textContent).toContain("Enter your writing room."));

    expect(info).toHaveBeenCalledWith(
      `boot: environment=production origin=${window.location.origin} protocol=${window.location.protocol} bridge=absent`,
    );
    expect(document.documentElement.classList.contains(NATIVE_CLASS)).toBe(false);
    const rightClick = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    container.dispatchEvent(rightClick);
    expect(rightClick.defaultPrevented).toBe(false);
    // The restore asked the page's own origin, with the page's fetch.
    expect(String(fetch.mock.calls[0]![0])).toBe(`${window.location.origin}/.well-known/oauth-authorization-server`);
  });
});
