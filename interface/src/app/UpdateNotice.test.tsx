import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { CHECK_UPDATES_EVENT, UpdateNotice } from "./UpdateNotice";
import { firstLineOfNotes, type PendingUpdate, type Updater } from "./updates";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

function release(notes = "First line\nsecond line\n\nMore.", install: () => Promise<void> = async () => undefined): PendingUpdate {
  return { version: "1.3.0", notes, install: vi.fn(install) };
}

function mount(updater: Updater, hasMessageCard = () => false) {
  const openChangelog = vi.fn();
  act(() =>
    root.render(
      <I18nProvider i18n={i18n}>
        <UpdateNotice updater={updater} openChangelog={openChangelog} hasMessageCard={hasMessageCard} />
      </I18nProvider>,
    ),
  );
  return { openChangelog };
}

const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const text = () => container.textContent ?? "";
const button = (label: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === label);
async function click(label: string) {
  const b = button(label);
  expect(b, label).toBeTruthy();
  await act(async () => b!.click());
}
const checkFromMenu = () => act(async () => void window.dispatchEvent(new Event(CHECK_UPDATES_EVENT)));

describe("the release notes' first line", () => {
  it.each([
    ["First line\nsecond line\n\nMore.", "First line"],
    ["  Padded  \n", "Padded"],
    ["\n\nAfter a blank start", ""],
    ["Windows\r\nline ends", "Windows"],
    ["", ""],
  ])("%j", (notes, line) => expect(firstLineOfNotes(notes)).toBe(line));
});

describe("the update notice", () => {
  it("checks 4 s after it mounts and shows the version, the notes' first line and the advice", async () => {
    const check = vi.fn(async () => release());
    mount({ check });
    await advance(3900);
    expect(check).not.toHaveBeenCalled();
    await advance(200);
    expect(check).toHaveBeenCalledTimes(1);
    expect(text()).toContain("Penwold 1.3.0 is ready");
    expect(text()).toContain("First line");
    expect(text()).not.toContain("second line");
    expect(text()).toContain("Installing takes a moment and restarts Penwold. Save what you are writing first.");
  });

  it("waits while another message card is on screen, looking again every 6 s", async () => {
    let card = true;
    mount({ check: async () => release() }, () => card);
    await advance(4000 + 6000 * 2);
    expect(text()).toBe("");
    card = false;
    await advance(6000);
    expect(text()).toContain("Penwold 1.3.0 is ready");
  });

  it("a failed install keeps the notice with the failure line; a second try can succeed", async () => {
    let attempts = 0;
    const update = release("", async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("the release was signed with another key");
    });
    mount({ check: async () => update });
    await advance(4000);
    await click("Install and restart");
    expect(text()).toContain("The update could not be installed. Penwold is still running the version you had.");
    expect(button("Install and restart")?.disabled).toBe(false);
    await click("Install and restart");
    expect(update.install).toHaveBeenCalledTimes(2);
  });

  it("shows Installing… while it runs", async () => {
    let finish: () => void = () => undefined;
    mount({ check: async () => release("", () => new Promise<void>((resolve) => (finish = resolve))) });
    await advance(4000);
    await click("Install and restart");
    expect(button("Installing…")?.disabled).toBe(true);
    await act(async () => finish());
  });

  it("from the menu: up to date once (not stacked), and Not now followed by a check shows the notice again", async () => {
    let found: PendingUpdate | null = null;
    const { openChangelog } = mount({ check: async () => found });
    await advance(4000);
    expect(text()).toBe("");
    await checkFromMenu();
    await checkFromMenu();
    expect(container.querySelectorAll(".penwold-update-notice")).toHaveLength(1);
    expect(text()).toContain("Penwold is up to date");
    await click("Close");
    expect(text()).toBe("");

    found = release();
    await checkFromMenu();
    expect(text()).toContain("Penwold 1.3.0 is ready");
    await click("What's new");
    expect(openChangelog).toHaveBeenCalledTimes(1);
    await click("Not now");
    expect(text()).toBe("");
    await checkFromMenu();
    expect(text()).toContain("Penwold 1.3.0 is ready");
  });

  it("a failed check is silent on its own", async () => {
    mount({ check: async () => null });
    await advance(10_000);
    expect(container.innerHTML).toBe("");
  });
});
