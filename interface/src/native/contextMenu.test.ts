import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installContextMenuSuppression } from "./contextMenu";

let uninstall: () => void;
beforeEach(() => (uninstall = installContextMenuSuppression()));
afterEach(() => {
  uninstall();
  document.body.innerHTML = "";
});

describe("context-menu suppression", () => {
  it.each([
    { name: "a text input", html: '<input data-target type="text">', menu: true },
    { name: "an input without a type", html: "<input data-target>", menu: true },
    { name: "a search field", html: '<input data-target type="search">', menu: true },
    { name: "a text area", html: "<textarea data-target></textarea>", menu: true },
    { name: "a checkbox", html: '<input data-target type="checkbox">', menu: false },
    { name: "a paragraph", html: "<p data-target>words</p>", menu: false },
    { name: "the editor's content", html: '<div contenteditable="true"><p data-target>words</p></div>', menu: false },
  ])("on $name the web view's menu opens: $menu", ({ html, menu }) => {
    document.body.innerHTML = html;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.querySelector("[data-target]")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!menu);
  });
});
