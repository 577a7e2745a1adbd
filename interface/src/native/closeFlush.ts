// What the desktop host asks before its window closes or the program quits:
// send every waiting save now, and say whether text remains that the service
// has not taken. Whatever holds such text (an open document's save queue)
// registers a flush here; the host calls `window.__penwoldFlushBeforeClose`
// and, when text is unsent, asks the writer before it closes.

/** Sends what waits; resolves true while text remains that the service has not taken. */
export type CloseFlush = () => Promise<boolean>;

export interface CloseFlushAnswer {
  unsent: boolean;
}

/** How long the page waits for its saves; the host waits a little longer for this answer. */
export const CLOSE_FLUSH_MS = 4000;

declare global {
  interface Window {
    __penwoldFlushBeforeClose?: () => Promise<CloseFlushAnswer>;
  }
}

export interface CloseFlushRegistry {
  /** Adds a flush; answers its removal. */
  register(flush: CloseFlush): () => void;
  /** Runs every flush at once. One that fails or outlasts `timeoutMs` counts as text unsent. */
  flushAll(timeoutMs?: number): Promise<CloseFlushAnswer>;
}

export function createCloseFlushRegistry(): CloseFlushRegistry {
  const flushes = new Set<CloseFlush>();
  return {
    register(flush) {
      flushes.add(flush);
      return () => {
        flushes.delete(flush);
      };
    },
    async flushAll(timeoutMs = CLOSE_FLUSH_MS) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const outlasted = new Promise<boolean>((resolve) => {
        timer = setTimeout(() => resolve(true), timeoutMs);
      });
      const answers = [...flushes].map((flush) =>
        Promise.race([
          Promise.resolve()
            .then(flush)
            .catch(() => true),
          outlasted,
        ]),
      );
      try {
        const results = await Promise.all(answers);
        return { unsent: results.some((unsent) => unsent) };
      } finally {
        clearTimeout(timer);
      }
    },
  };
}

/** The page's one registry, answering the host through the window. */
export const closeFlushes = createCloseFlushRegistry();

if (typeof window !== "undefined") {
  window.__penwoldFlushBeforeClose = () => closeFlushes.flushAll();
}
