// When the replays run: at start, on `online`, on focus and on their own
// timers; never two at once, never while the page reports itself offline, and
// not while the writer is typing (for at most two minutes). A replay that sent
// anything ends in a resync of the workspace and the window event
// `penwold:offline-flushed`, on which the editor sends its own parked text.

import { replayParkedSaves, replayTreeOps, type ReplayDeps } from "./replay";

export const OFFLINE_FLUSHED_EVENT = "penwold:offline-flushed";
export const REPLAY_RETRY_MS = 15000;
export const TYPING_RETRY_MS = 2000;
export const TYPING_WAIT_LIMIT_MS = 120000;
export const GIVEN_UP_MESSAGE = "Some changes made offline could not be sent";

export interface ReplayTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

export interface ReplayRunnerDeps extends ReplayDeps {
  timers: ReplayTimers;
  /** The editor has a save waiting to go out (the writer is typing). */
  editorTyping(): boolean;
  reportGivenUp(message: string): void;
  /** After a replay that sent something: the selection through the new ids, the whole workspace again, then the event. */
  flushed(idMap: Map<string, string>): Promise<void> | void;
}

export interface ReplayRunner {
  /** A trigger: start, `online`, focus. */
  trigger(): Promise<void>;
  readonly running: boolean;
  dispose(): void;
}

export function createReplayRunner(deps: ReplayRunnerDeps): ReplayRunner {
  const { timers } = deps;
  let running = false;
  let typingSince: number | null = null;
  let timer: unknown = null;
  let disposed = false;
  const online = () => deps.online?.() ?? (typeof navigator === "undefined" ? true : navigator.onLine);

  function later(ms: number) {
    if (disposed) return;
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      void trigger();
    }, ms);
  }

  async function trigger(): Promise<void> {
    if (disposed || running || !online()) return;
    const count = await deps.store.pendingCount();
    if (!count.ok) return later(REPLAY_RETRY_MS);
    if (count.value === 0) return;
    if (deps.editorTyping()) {
      const now = timers.now();
      typingSince ??= now;
      if (now - typingSince < TYPING_WAIT_LIMIT_MS) return later(TYPING_RETRY_MS);
    }
    typingSince = null;
    if (running) return;
    running = true;
    try {
      const tree = await replayTreeOps(deps);
      const saves = await replayParkedSaves(deps);
      deps.log(`Offline changes flushed: ${tree.sent} sent, ${tree.refused} refused, ${tree.givenUp} given up${tree.interrupted ? ", interrupted" : ""}`);
      if (tree.givenUp > 0) deps.reportGivenUp(GIVEN_UP_MESSAGE);
      if (tree.interrupted || tree.refused > 0) later(REPLAY_RETRY_MS);
      if (tree.sent > 0 || saves > 0) {
        running = false;
        await deps.flushed(tree.idMap);
      }
    } catch (error) {
      deps.log("Could not send offline changes", error);
      deps.journal("error", { reason: error instanceof Error ? error.message : String(error) });
      later(REPLAY_RETRY_MS);
    } finally {
      running = false;
    }
  }

  return {
    trigger,
    get running() {
      return running;
    },
    dispose() {
      disposed = true;
      if (timer !== null) timers.clearTimeout(timer);
    },
  };
}
