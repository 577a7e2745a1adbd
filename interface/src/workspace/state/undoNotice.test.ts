import { describe, expect, it } from "vitest";
import { createUndoNotices, FLASH_MS, UNDO_MS, type UndoTimers } from "./undoNotice";

/** Timers run by hand. */
function manualTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; run: () => void }>();
  const timers: UndoTimers = {
    setTimeout(run, ms) {
      const id = next++;
      pending.set(id, { at: now + ms, run });
      return id;
    },
    clearTimeout(id) {
      pending.delete(id as number);
    },
    now: () => now,
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, timer] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
      if (timer.at <= now) {
        pending.delete(id);
        timer.run();
      }
    }
  };
  return { timers, advance };
}

describe("the undo notice", () => {
  it("lasts 6,000 ms", () => {
    const { timers, advance } = manualTimers();
    const notices = createUndoNotices(timers);
    notices.showUndo('"Chapter 1" moved to Trash', async () => undefined);
    advance(UNDO_MS - 1);
    expect(notices.notice.get()?.label).toBe('"Chapter 1" moved to Trash');
    advance(1);
    expect(notices.notice.get()).toBeNull();
  });

  it("waits while the writer's pointer or focus is on it, then goes the rest of its time", () => {
    const { timers, advance } = manualTimers();
    const notices = createUndoNotices(timers);
    notices.showUndo("x moved to Trash", async () => undefined);
    advance(4000);
    notices.pause();
    notices.pause();
    advance(60_000);
    expect(notices.notice.get()).not.toBeNull();
    notices.resume();
    advance(UNDO_MS - 4000 - 1);
    expect(notices.notice.get()).not.toBeNull();
    advance(1);
    expect(notices.notice.get()).toBeNull();
    notices.resume();
    expect(notices.notice.get()).toBeNull();
  });

  it("two moves in quick succession leave only the second, with its own full time", async () => {
    const { timers, advance } = manualTimers();
    const notices = createUndoNotices(timers);
    const undone: string[] = [];
    notices.showUndo("first", async () => void undone.push("first"));
    advance(4000);
    notices.showUndo("second", async () => void undone.push("second"));
    advance(4000);
    expect(notices.notice.get()?.label).toBe("second");
    await notices.runUndo();
    expect(undone).toEqual(["second"]);
    expect(notices.notice.get()).toBeNull();
  });

  it.each([
    ["succeeds", async () => undefined],
    ["fails", async () => Promise.reject(new Error("nope"))],
  ])("closes after its undo %s, and runs it once", async (_, undo) => {
    const { timers } = manualTimers();
    const notices = createUndoNotices(timers);
    let runs = 0;
    notices.showUndo("x", async () => {
      runs += 1;
      await undo();
    });
    const first = notices.runUndo();
    expect(notices.notice.get()?.running).toBe(true);
    const second = notices.runUndo();
    await Promise.all([first, second]);
    expect(runs).toBe(1);
    expect(notices.notice.get()).toBeNull();
  });

  it("the flash counter rises with each move and returns to 0 2,400 ms after the last", () => {
    const { timers, advance } = manualTimers();
    const notices = createUndoNotices(timers);
    notices.showUndo("a", async () => undefined);
    advance(2000);
    notices.showUndo("b", async () => undefined);
    expect(notices.flash.get()).toBe(2);
    advance(FLASH_MS - 1);
    expect(notices.flash.get()).toBe(2);
    advance(1);
    expect(notices.flash.get()).toBe(0);
  });
});
