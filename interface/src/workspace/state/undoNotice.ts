// The undo notice after a move to the trash (one at a time, 6,000 ms) and the
// trash flash counter (back to 0 2,400 ms after the last rise).

import { observable, type Observable } from "../../lib/observable";
import { pageTimers, type Clock, type Timeouts } from "../../lib/timers";

/** The clock and timeouts the notices run on. */
export type UndoTimers = Clock & Timeouts;

export const UNDO_MS = 6000;
export const FLASH_MS = 2400;

export interface UndoNotice {
  key: number;
  label: string;
  running: boolean;
}

export interface UndoNotices {
  notice: Observable<UndoNotice | null>;
  flash: Observable<number>;
  showUndo(label: string, undo: () => Promise<void>): void;
  runUndo(): Promise<void>;
  /** While the writer's pointer or focus is on the notice it stays; it goes the rest of its time after. */
  pause(): void;
  resume(): void;
  dismiss(): void;
  dispose(): void;
}

export function createUndoNotices(timers: UndoTimers = pageTimers): UndoNotices {
  const notice = observable<UndoNotice | null>(null);
  const flash = observable(0);
  let action: (() => Promise<void>) | null = null;
  let hideTimer: unknown = null;
  // The shown notice's time left while paused, else null.
  let left: number | null = null;
  let deadline = 0;
  let flashTimer: unknown = null;

  const clearHide = () => {
    if (hideTimer !== null) timers.clearTimeout(hideTimer);
    hideTimer = null;
  };
  const hideIn = (key: number, ms: number) => {
    clearHide();
    deadline = timers.now() + ms;
    hideTimer = timers.setTimeout(() => {
      if (notice.get()?.key === key) dismiss();
    }, ms);
  };
  const dismiss = () => {
    clearHide();
    left = null;
    action = null;
    notice.set(null);
  };

  return {
    notice,
    flash,
    showUndo(label, undo) {
      clearHide();
      let key = timers.now();
      const previous = notice.get();
      if (previous && previous.key >= key) key = previous.key + 1;
      action = undo;
      left = null;
      notice.set({ key, label, running: false });
      hideIn(key, UNDO_MS);
      flash.set((n) => n + 1);
      if (flashTimer !== null) timers.clearTimeout(flashTimer);
      flashTimer = timers.setTimeout(() => {
        flashTimer = null;
        flash.set(0);
      }, FLASH_MS);
    },
    async runUndo() {
      const current = notice.get();
      const run = action;
      if (!current || !run || current.running) return;
      notice.set({ ...current, running: true });
      try {
        await run();
      } catch {
        // The reload after the undo shows what happened; the notice closes either way.
      } finally {
        if (notice.get()?.key === current.key) dismiss();
      }
    },
    pause() {
      if (!notice.get() || left !== null) return;
      left = Math.max(0, deadline - timers.now());
      clearHide();
    },
    resume() {
      const current = notice.get();
      if (!current || left === null) return;
      const ms = left;
      left = null;
      hideIn(current.key, ms);
    },
    dismiss,
    dispose() {
      clearHide();
      if (flashTimer !== null) timers.clearTimeout(flashTimer);
    },
  };
}
