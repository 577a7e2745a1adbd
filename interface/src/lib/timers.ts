// The clock, the timers, animation frames and the page's visibility, injected
// into time-driven logic so tests drive time and visibility themselves. Each
// piece of logic takes the parts it uses; `pageTimers`, `pageFrames` and
// `pageVisibility` are the page's own.

export interface Clock {
  now(): number;
}

export interface Timeouts {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface Intervals {
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/** Animation frames: the next paint, or about one frame's time where the page has none. */
export interface Frames {
  requestFrame(run: () => void): unknown;
  cancelFrame(handle: unknown): void;
}

/** The clock with interval timers, for logic that polls. */
export type Timers = Clock & Intervals;

export interface Visibility {
  isVisible(): boolean;
  /** Called on every visibility change; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export const pageTimers: Clock & Timeouts & Intervals = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

export const pageFrames: Frames = {
  requestFrame: (run) =>
    typeof globalThis.requestAnimationFrame === "function" ? globalThis.requestAnimationFrame(() => run()) : globalThis.setTimeout(run, 16),
  cancelFrame: (handle) => {
    if (typeof globalThis.cancelAnimationFrame === "function") globalThis.cancelAnimationFrame(handle as number);
    else globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>);
  },
};

/** One timeout that a new start replaces. */
export function restartableTimer(timers: Timeouts) {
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

export const pageVisibility: Visibility = {
  isVisible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
  subscribe(listener) {
    if (typeof document === "undefined") return () => undefined;
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};
