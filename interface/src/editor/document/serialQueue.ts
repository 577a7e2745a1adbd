// One document's saves go out one at a time, in the order given.

export interface SerialQueue {
  run<T>(job: () => Promise<T>): Promise<T>;
  /** Jobs queued or running. */
  readonly busy: boolean;
  /** Resolves once every job queued so far has finished. */
  idle(): Promise<void>;
}

/** Runs jobs one at a time, in the order given; a failed job does not stop the ones after it. */
export function createSerialQueue(): SerialQueue {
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
    get busy() {
      return waiting > 0;
    },
    idle(): Promise<void> {
      return tail.then(() => undefined);
    },
  };
}
