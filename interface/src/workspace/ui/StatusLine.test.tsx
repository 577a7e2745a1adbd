import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSaveStatus, type SaveScope, type SaveState, type SaveStatusStore } from "../state/saveStatus";
import { MESSAGE_SHOWN_MS, StatusLine } from "./StatusLine";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let store: SaveStatusStore;

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  store = createSaveStatus();
  act(() => root.render(<StatusLine store={store} />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

type Report = [SaveState, SaveScope, string];
const line = () => container.querySelector(".penwold-status-text")!.textContent;
const later = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("the status line", () => {
  it.each([
    { report: ["saved", "project", "Moved to Trash"] as Report, first: "Moved to Trash", after: "Saved project" },
    { report: ["saved", "project", "Sample removed"] as Report, first: "Sample removed", after: "Saved project" },
    { report: ["error", "document", "Could not rename document"] as Report, first: "Could not rename document", after: "Could not rename document" },
    { report: ["saving", "version", "Restoring version..."] as Report, first: "Restoring version...", after: "Restoring version..." },
  ])("shows $first, and after a while $after", ({ report, first, after }) => {
    act(() => store.report(...report));
    expect(line()).toBe(first);
    later(MESSAGE_SHOWN_MS - 1);
    expect(line()).toBe(first);
    later(1);
    expect(line()).toBe(after);
  });

  it("gives each new report its full time, and keeps the first Ready", () => {
    later(MESSAGE_SHOWN_MS * 2);
    expect(line()).toBe("Ready");
    act(() => store.report("saved", "document", "Created document"));
    later(MESSAGE_SHOWN_MS - 10);
    act(() => store.report("saved", "project", "Moved to Trash"));
    later(MESSAGE_SHOWN_MS - 10);
    expect(line()).toBe("Moved to Trash");
    later(10);
    expect(line()).toBe("Saved project");
  });
});
