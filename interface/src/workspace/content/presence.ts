// The presence notice's rule: another client read this document within the
// last five minutes and has not written since, and the writer has not
// dismissed that very read. The notice judges it on a minute tick taken when
// an activity arrives and then every 30 seconds.

import { timeOf } from "../records/json";
import type { ConnectorActivity } from "../records/types";
import { observable, type Observable } from "../../lib/observable";
import type { Timers } from "../../lib/timers";

export const PRESENCE_TICK_MS = 30_000;
export const PRESENCE_WINDOW_MS = 5 * 60_000;

/** Whether the notice shows for `activity` at the tick `now`, given the dismissed read time. */
export function presenceShown(activity: ConnectorActivity | null | undefined, now: number, dismissedReadAt: number | null): boolean {
  if (!activity) return false;
  const read = timeOf(activity.lastReadAt);
  if (Number.isNaN(read)) return false;
  const write = timeOf(activity.lastWriteAt);
  if (!Number.isNaN(write) && write >= read) return false;
  const age = now - read;
  if (age < 0 || age > PRESENCE_WINDOW_MS) return false;
  return dismissedReadAt !== read;
}

/** The client's name, or null when it has none ("An assistant" is shown then). */
export function presenceWho(activity: ConnectorActivity | null | undefined): string | null {
  const name = typeof activity?.client === "string" ? activity.client.trim() : "";
  return name === "" ? null : name;
}

export interface PresenceState {
  tick: number;
  dismissedReadAt: number | null;
}

export interface Presence {
  state: Observable<PresenceState>;
  /** A new input: the tick restarts while there is an activity, and stops without one. */
  watch(activity: ConnectorActivity | null): void;
  shown(): boolean;
  dismiss(): void;
  dispose(): void;
}

export function createPresence(timers: Timers): Presence {
  const state = observable<PresenceState>({ tick: timers.now(), dismissedReadAt: null });
  let activity: ConnectorActivity | null = null;
  let handle: unknown = null;

  const stop = () => {
    if (handle !== null) timers.clearInterval(handle);
    handle = null;
  };
  const tick = () => state.set((s) => ({ ...s, tick: timers.now() }));

  return {
    state,
    watch(next) {
      activity = next;
      stop();
      if (!next) return;
      tick();
      handle = timers.setInterval(tick, PRESENCE_TICK_MS);
    },
    shown: () => presenceShown(activity, state.get().tick, state.get().dismissedReadAt),
    dismiss() {
      const read = timeOf(activity?.lastReadAt);
      if (!Number.isNaN(read)) state.set((s) => ({ ...s, dismissedReadAt: read }));
    },
    dispose: stop,
  };
}
