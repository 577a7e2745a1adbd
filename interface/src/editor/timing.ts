// The clock, timers and animation frames the editor runs on. Everything
// time-driven in the editor takes one of these, so tests drive it with fake
// timers and the component passes the browser's.

export interface EditorTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
  requestFrame(run: () => void): unknown;
  cancelFrame(handle: unknown): void;
}

export const browserEditorTimers: EditorTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  requestFrame: (run) =>
    typeof globalThis.requestAnimationFrame === "function" ? globalThis.requestAnimationFrame(() => run()) : globalThis.setTimeout(run, 16),
  cancelFrame: (handle) => {
    if (typeof globalThis.cancelAnimationFrame === "function") globalThis.cancelAnimationFrame(handle as number);
    else globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>);
  },
};

/** One restartable timer. */
export function restartableTimer(timers: EditorTimers) {
  let handle: unknown = null;
  return {
    start(run: () => void, ms: number) {
      if (handle !== null) timers.clearTimeout(handle);
      handle = timers.setTimeout(() => {
        handle = null;
        run();
      }, ms);
    },
    stop() {
      if (handle !== null) timers.clearTimeout(handle);
      handle = null;
    },
    get pending() {
      return handle !== null;
    },
  };
}
