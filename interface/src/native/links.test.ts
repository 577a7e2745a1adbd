import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installLinkInterception } from "./links";

const SERVICE = "https://service.test";
let opened: string[];
let warnings: string[];
let failOpen: string | null;
let uninstall: () => void;
let builtInOpen: ReturnType<typeof vi.fn>;

beforeEach(() => {
  opened = [];
  warnings = [];
  failOpen = null;
  builtInOpen = vi.fn(() => null);
  window.open = builtInOpen as unknown as typeof window.open;
  uninstall = installLinkInterception({
    openUrl: async (url) => {
      if (failOpen) throw failOpen;
      opened.push(url);
    },
    serviceOrigin: SERVICE,
    warn: (line) => warnings.push(line),
  });
});

afterEach(() => {
  uninstall();
  document.body.innerHTML = "";
});

// Whether the click reached the page's own handlers cancelled; the test then
// cancels it itself so that jsdom does not try to navigate.
function clickOn(html: string, init: MouseEventInit = {}): { defaultPrevented: boolean } {
  document.body.innerHTML = html;
  const target = document.querySelector("[data-click]") ?? document.body.firstElementChild!;
  let seen: boolean | null = null;
  const observe = (event: Event) => {
    seen = event.defaultPrevented;
    event.preventDefault();
  };
  document.addEventListener("click", observe);
  const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
  target.dispatchEvent(event);
  document.removeEventListener("click", observe);
  return { defaultPrevented: seen ?? event.defaultPrevented };
}

const here = window.location.origin;

describe("link interception", () => {
  it.each([
    { name: "a link to another origin", html: '<a href="https://example.test/a?b#c">x</a>', opens: "https://example.test/a?b#c" },
    { name: "a click inside such a link", html: '<a href="https://example.test/"><span data-click>x</span></a>', opens: "https://example.test/" },
    { name: "a same-origin link with _blank", html: '<a href="/terms?x=1#top" target="_blank">x</a>', opens: `${SERVICE}/terms?x=1#top` },
    { name: "a same-origin link", html: '<a href="/somewhere">x</a>', opens: null },
    { name: "a fragment link", html: '<a href="#notes" target="_blank">x</a>', opens: null },
    { name: "an empty href", html: '<a href="" target="_blank">x</a>', opens: null },
    { name: "a mailto link", html: '<a href="mailto:a@example.test">x</a>', opens: null },
    { name: "a click outside any link", html: "<p>text</p>", opens: null },
  ])("handles $name", async ({ html, opens }) => {
    const event = clickOn(html);
    await Promise.resolve();
    expect(opened).toEqual(opens ? [opens] : []);
    expect(event.defaultPrevented).toBe(opens !== null);
  });

  it.each([
    { name: "Command", init: { metaKey: true } },
    { name: "Control", init: { ctrlKey: true } },
    { name: "Shift", init: { shiftKey: true } },
    { name: "Option", init: { altKey: true } },
    { name: "the middle button", init: { button: 1 } },
  ])("leaves a click with $name to the web view", async ({ init }) => {
    const event = clickOn('<a href="https://example.test/">x</a>', init);
    await Promise.resolve();
    expect(opened).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });

  it("leaves a click that something else already handled", async () => {
    document.body.innerHTML = '<a href="https://example.test/">x</a>';
    const handled = (event: Event) => event.preventDefault();
    window.addEventListener("click", handled, true);
    document.querySelector("a")!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    window.removeEventListener("click", handled, true);
    await Promise.resolve();
    expect(opened).toEqual([]);
  });

  it.each([
    { name: "an absolute URL", url: "https://example.test/doc", opens: "https://example.test/doc" },
    { name: "a URL object", url: new URL("https://example.test/u"), opens: "https://example.test/u" },
    { name: "a relative path", url: "/help", opens: `${here}/help` },
    { name: "a blob URL", url: "blob:https://x/1", opens: null },
    { name: "nothing", url: undefined, opens: null },
  ])("sends window.open of $name to the right place", async ({ url, opens }) => {
    const result = window.open(url);
    await Promise.resolve();
    expect(opened).toEqual(opens ? [opens] : []);
    expect(result).toBeNull();
    expect(builtInOpen).toHaveBeenCalledTimes(opens ? 0 : 1);
  });

  it("writes a Warn line when the browser cannot be opened", async () => {
    failOpen = "no handler for https";
    clickOn('<a href="https://example.test/x">x</a>');
    await vi.waitFor(() => expect(warnings).toEqual(["could not open https://example.test/x — no handler for https"]));
  });
});
