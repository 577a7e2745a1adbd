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
  dismiss(): void;
  dispose(): void;
}

export function createUndoNotices(timers: UndoTimers = pageTimers): UndoNotices {
  const notice = observable<UndoNotice | null>(null);
  const flash = observable(0);
  let action: (() => Promise<void>) | null = null;
  let hideTimer: unknown = null;
  let flashTimer: unknown = null;

  const clearHide = () => {
    if (hideTimer !== null) timers.clearTimeout(hideTimer);
    hideTimer = null;
  };
  const dismiss = () => {
    clearHide();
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
      notice.set({ key, label, running: false });
      hideTimer = timers.setTimeout(() => {
        if (notice.get()?.key === key) dismiss();
      }, UNDO_MS);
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
    dismiss,
    dispose() {
      clearHide();
      if (flashTimer !== null) timers.clearTimeout(flashTimer);
    },
  };
}
