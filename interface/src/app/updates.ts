// What the update notice needs of the desktop host's updater: a check that
// yields the new version, its notes and an install action (or null, also
// when the check failed), and the rule for the notes' first line.

import { Commands } from "../native/commands";
import { hostBridge, invoke } from "../native/host";

export const FIRST_CHECK_MS = 4000;
export const MESSAGE_CARD_RECHECK_MS = 6000;

export interface PendingUpdate {
  version: string;
  notes: string;
  /** Download, verify, install and restart; rejects when any step fails. */
  install(): Promise<void>;
}

export interface Updater {
  check(): Promise<PendingUpdate | null>;
}

interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  rawJson: string;
}

/** The host's updater, through its commands. */
export function hostUpdater(log: (line: string) => void = () => undefined): Updater {
  return {
    async check() {
      let record: UpdateRecord | null;
      try {
        record = await invoke<UpdateRecord | null>(Commands.updaterCheck);
      } catch (error) {
        log(`Update check failed: ${String(error)}`);
        return null;
      }
      if (!record) return null;
      return {
        version: record.version,
        notes: record.body ?? "",
        async install() {
          // Progress is not shown; the channel only has to exist.
          const progress = new (hostBridge().Channel)(() => undefined);
          await invoke(Commands.updaterInstall, { rid: record.rid, onEvent: progress });
          await invoke(Commands.restart);
        },
      };
    },
  };
}

/** The notes' first paragraph (up to the first blank line), and of that only its first line, trimmed. */
export function firstLineOfNotes(notes: string): string {
  const paragraph = notes.replace(/\r\n?/g, "\n").split(/\n[ \t]*\n/)[0] ?? "";
  return (paragraph.split("\n")[0] ?? "").trim();
}
