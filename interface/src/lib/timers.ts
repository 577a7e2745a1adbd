// The clock, the timers and the page's visibility, injected into time-driven
// logic so tests drive time and visibility themselves. Each piece of logic
// takes the parts it uses; `pageTimers` is the page's own for all of them.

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

export const pageVisibility: Visibility = {
  isVisible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
  subscribe(listener) {
    if (typeof document === "undefined") return () => undefined;
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};
