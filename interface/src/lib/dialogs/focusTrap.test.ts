import { afterEach, describe, expect, it } from "vitest";
import { useFocusTrap } from "./focusTrap";
import { act, createElement, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Dialog({ id, buttons }: { id: string; buttons: string[] }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref);
  return createElement(
    "div",
    { ref, id, role: "dialog" },
    buttons.map((label) => createElement("button", { key: label, type: "button" }, label)),
    createElement("button", { type: "button", disabled: true }, "off"),
  );
}

let roots: Root[] = [];
afterEach(() => {
  act(() => roots.forEach((root) => root.unmount()));
  roots = [];
  document.body.innerHTML = "";
});

function mount(id: string, buttons: string[]) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  act(() => root.render(createElement(Dialog, { id, buttons })));
  return root;
}

const tab = (shift = false) => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true }));
const focused = () => document.activeElement?.textContent ?? null;

describe("the focus trap", () => {
  it("goes round the dialog's enabled controls both ways and brings a focus that slipped out back", () => {
    const page = document.createElement("button");
    page.textContent = "page";
    document.body.append(page);
    mount("a", ["one", "two", "three"]);
    page.focus();
    tab();
    expect(focused()).toBe("one");
    tab();
    tab();
    expect(focused()).toBe("three");
    tab();
    expect(focused()).toBe("one");
    tab(true);
    expect(focused()).toBe("three");
  });

  it("a dialog over another traps the keys until it closes", () => {
    mount("under", ["under 1", "under 2"]);
    const over = mount("over", ["yes", "no"]);
    tab();
    expect(focused()).toBe("yes");
    tab();
    tab();
    expect(focused()).toBe("yes");
    act(() => over.unmount());
    roots = roots.filter((r) => r !== over);
    tab();
    expect(focused()).toBe("under 1");
  });
});
