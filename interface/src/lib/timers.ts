// The clock, the interval timers and the page's visibility, injected into the
// open document's logic so tests drive time and visibility themselves.

export interface Timers {
  now(): number;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface Visibility {
  isVisible(): boolean;
  /** Called on every visibility change; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export const pageTimers: Timers = {
  now: () => Date.now(),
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
