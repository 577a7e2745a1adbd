// When an autosave goes out: 2,000 ms after the last change, but never later
// than 15,000 ms after the first change since the previous save.

import { restartableTimer, type EditorTimers } from "../timing";

export const SAVE_IDLE_MS = 2000;
export const SAVE_MAX_WAIT_MS = 15000;

export interface SaveScheduler {
  /** A change: (re)schedules the save. */
  changed(): void;
  /** Cancels the pending save and forgets the first change. */
  stop(): void;
  readonly pending: boolean;
}

export function createSaveScheduler(timers: EditorTimers, fire: () => void): SaveScheduler {
  const timer = restartableTimer(timers);
  let firstChangeAt: number | null = null;
  return {
    changed() {
      const now = timers.now();
      firstChangeAt ??= now;
      const delay = Math.max(0, Math.min(SAVE_IDLE_MS, firstChangeAt + SAVE_MAX_WAIT_MS - now));
      timer.start(() => {
        firstChangeAt = null;
        fire();
      }, delay);
    },
    stop() {
      timer.stop();
      firstChangeAt = null;
    },
    get pending() {
      return timer.pending;
    },
  };
}

/** Runs jobs one at a time, in the order given; a failed job does not stop the ones after it. */
export function createSerialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  let waiting = 0;
  return {
    run<T>(job: () => Promise<T>): Promise<T> {
      waiting += 1;
      const result = tail.then(job);
      tail = result.then(
        () => {
          waiting -= 1;
        },
        () => {
          waiting -= 1;
        },
      );
      return result;
    },
    /** Jobs queued or running. */
    get busy() {
      return waiting > 0;
    },
    /** Resolves once every job queued so far has finished. */
    idle(): Promise<void> {
      return tail.then(() => undefined);
    },
  };
}
