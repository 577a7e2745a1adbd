import { afterEach, describe, expect, it, vi } from "vitest";
import { closeFlushes, createCloseFlushRegistry, type CloseFlush } from "./closeFlush";

const sent: CloseFlush = async () => false;
const unsent: CloseFlush = async () => true;
const failing: CloseFlush = async () => {
  throw new Error("offline");
};
const never: CloseFlush = () => new Promise<boolean>(() => undefined);

afterEach(() => {
  vi.useRealTimers();
});

describe("flushing before the window closes", () => {
  it.each<[string, CloseFlush[], boolean]>([
    ["nothing registered", [], false],
    ["every save sent", [sent, sent], false],
    ["one document with text unsent", [sent, unsent], true],
    ["a flush that fails keeps its text", [sent, failing], true],
  ])("%s", async (_name, flushes, expected) => {
    const registry = createCloseFlushRegistry();
    for (const flush of flushes) registry.register(flush);
    await expect(registry.flushAll()).resolves.toEqual({ unsent: expected });
  });

  it("runs every flush at once and counts one that outlasts the bound as unsent", async () => {
    vi.useFakeTimers();
    const registry = createCloseFlushRegistry();
    const started: string[] = [];
    registry.register(async () => {
      started.push("slow");
      return never();
    });
    registry.register(async () => {
      started.push("quick");
      return false;
    });
    const answer = registry.flushAll(1000);
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["slow", "quick"]);
    await vi.advanceTimersByTimeAsync(1000);
    await expect(answer).resolves.toEqual({ unsent: true });
  });

  it("forgets a removed flush, and the host reaches the page's registry through the window", async () => {
    const remove = closeFlushes.register(unsent);
    await expect(window.__penwoldFlushBeforeClose?.()).resolves.toEqual({ unsent: true });
    remove();
    await expect(window.__penwoldFlushBeforeClose?.()).resolves.toEqual({ unsent: false });
  });
});
