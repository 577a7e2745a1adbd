import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { THEME_KEY } from "../lib/theme";
import { SignInScreen } from "./SignInScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let systemDark: boolean;
const listeners = new Set<() => void>();

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  systemDark = false;
  listeners.clear();
  vi.stubGlobal("matchMedia", (query: string) => ({
    get matches() {
      return query === "(prefers-color-scheme: dark)" ? systemDark : false;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  }));
  localStorage.clear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.unstubAllGlobals();
  localStorage.clear();
});

function mount(native: boolean) {
  act(() =>
    root.render(
      <I18nProvider i18n={i18n}>
        <SignInScreen signIn={async () => undefined} onSignedIn={() => undefined} clientId="PenwoldWebApp001" siteOrigin="https://penwold.test" native={native} />
      </I18nProvider>,
    ),
  );
}

describe("the sign-in screen", () => {
  it.each([
    {
      surface: "the desktop window",
      native: true,
      says: [
        "New to Penwold? Sign in opens the browser, where you can create an account too.",
        "The button opens your browser at penwold.test.",
        "this window never sees them.",
      ],
    },
    {
      surface: "a browser tab",
      native: false,
      says: [
        "New to Penwold? The sign-in page lets you create an account too.",
        `The button takes this tab to the sign-in page of ${window.location.host}.`,
        "the workspace never sees them.",
      ],
    },
  ])("words the sign-in for $surface", ({ native, says }) => {
    mount(native);
    const text = container.textContent ?? "";
    for (const line of says) expect(text).toContain(line);
    if (!native) {
      expect(text).not.toContain("window");
      expect(text).not.toContain("penwold.test");
    }
  });

  it.each([
    { stored: null, system: false, dark: false },
    { stored: null, system: true, dark: true },
    { stored: "dark", system: false, dark: true },
    { stored: "light", system: true, dark: false },
    { stored: "system", system: true, dark: true },
    { stored: "not a mode", system: true, dark: true },
  ])("is dark with a stored mode $stored and a system preferring dark $system: $dark", ({ stored, system, dark }) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, JSON.stringify({ state: { themeMode: stored }, version: 1 }));
    systemDark = system;
    mount(false);
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
    expect(document.documentElement.style.colorScheme).toBe(dark ? "dark" : "light");
  });

  it("follows the system's change and leaves the root as it found it", () => {
    mount(false);
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    systemDark = true;
    act(() => listeners.forEach((listener) => listener()));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    act(() => root.unmount());
    root = createRoot(container);
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});
