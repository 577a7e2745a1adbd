// Sends the writer's settings record to the account: the first record is the
// baseline (sent only when the account had none), then 900 ms after the last
// change, and only when the record's JSON differs from the last one sent.

import { pageTimers, type Timeouts } from "../../lib/timers";
import type { SaveStatusStore } from "../../workspace/state/saveStatus";

export const SETTINGS_SYNC_DELAY_MS = 900;

export interface SettingsSyncDeps {
  build(): unknown;
  send(settings: unknown): Promise<unknown>;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  /** The account already had settings: the baseline is not sent. */
  hadInitialSettings: boolean;
  timers?: Timeouts;
}

export interface SettingsSync {
  /** Takes the baseline; sends it when the account had no settings. */
  start(): void;
  /** Something changed: (re)arm the delayed send. */
  changed(): void;
  dispose(): void;
}

export function createSettingsSync(deps: SettingsSyncDeps): SettingsSync {
  const timers = deps.timers ?? pageTimers;
  let lastSent: string | null = null;
  let pending: unknown = null;
  let started = false;
  let disposed = false;

  async function sendIfChanged(): Promise<void> {
    pending = null;
    if (disposed) return;
    const record = deps.build();
    const json = JSON.stringify(record);
    if (json === lastSent) return;
    // Taken before the send, so a slower earlier send cannot overwrite a newer copy.
    lastSent = json;
    deps.status.report("saving", "settings");
    try {
      await deps.send(record);
      if (!disposed) deps.status.report("saved", "settings");
    } catch (error) {
      deps.log("Could not sync user settings", error);
      if (lastSent === json) lastSent = null;
      if (!disposed) deps.status.report("error", "settings");
    }
  }

  return {
    start() {
      if (started) return;
      started = true;
      if (deps.hadInitialSettings) lastSent = JSON.stringify(deps.build());
      else void sendIfChanged();
    },
    changed() {
      if (!started || disposed) return;
      if (pending !== null) timers.clearTimeout(pending);
      pending = timers.setTimeout(() => void sendIfChanged(), SETTINGS_SYNC_DELAY_MS);
    },
    dispose() {
      disposed = true;
      if (pending !== null) timers.clearTimeout(pending);
      pending = null;
    },
  };
}
