import { t } from "@lingui/core/macro";

/** A part of the interface that is fetched on first use, in its own chunk. */
export interface LazyChunk<T> {
  /** Starts the fetch (once) and gives the module; a failed fetch is tried again on the next call. */
  load(): Promise<T>;
  /** The module once it has loaded, else null. */
  current(): T | null;
}

/** The error a failed chunk fetch turns into: what the writer reads in the load-error state. */
export class ChunkLoadError extends Error {
  constructor(cause: unknown) {
    const detail = cause instanceof Error ? cause.message : String(cause);
    super(t`Penwold could not load part of its interface (${detail}). Check the connection, then try again.`, { cause });
    this.name = "ChunkLoadError";
  }
}

/**
 * Wraps a dynamic import: the first load starts it, later loads share it, and
 * a failure is forgotten so that "Try again" fetches anew.
 */
export function lazyChunk<T>(importer: () => Promise<T>): LazyChunk<T> {
  let pending: Promise<T> | null = null;
  let loaded: T | null = null;
  return {
    load() {
      pending ??= importer().then(
        (module) => {
          loaded = module;
          return module;
        },
        (error: unknown) => {
          pending = null;
          throw new ChunkLoadError(error);
        },
      );
      return pending;
    },
    current: () => loaded,
  };
}
