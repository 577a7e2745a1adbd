import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDropOverlay, OVERLAY_HOLD_MS } from "./dropOverlay";

describe("the drop overlay", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const timers = {
    setTimeout: (run: () => void, ms: number) => globalThis.setTimeout(run, ms),
    clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  };

  it("stays while drag events keep coming and hides 700 ms after the last one", () => {
    const overlay = createDropOverlay(timers);
    overlay.dragged();
    for (let i = 0; i < 5; i += 1) {
      vi.advanceTimersByTime(OVERLAY_HOLD_MS - 1);
      expect(overlay.visible.get()).toBe(true);
      overlay.dragged();
    }
    vi.advanceTimersByTime(OVERLAY_HOLD_MS - 1);
    expect(overlay.visible.get()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(overlay.visible.get()).toBe(false);
  });

  it("hides at once when told (leaving, drop, drag end, Escape), and a stale timer does not reopen or close it later", () => {
    const overlay = createDropOverlay(timers);
    overlay.dragged();
    overlay.hide();
    expect(overlay.visible.get()).toBe(false);
    overlay.dragged();
    vi.advanceTimersByTime(OVERLAY_HOLD_MS / 2);
    expect(overlay.visible.get()).toBe(true);
  });
});
