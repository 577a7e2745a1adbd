// The offline journal: the last entries of what the device store did with the
// writer's offline work, kept in local storage for support. The page installs
// `penwoldOffline()` to read it. A journal that cannot be written is ignored.

export const JOURNAL_KEY = "penwold.offline.journal";
export const JOURNAL_LIMIT = 30;

export type JournalEvent = "parked" | "conflict" | "refused" | "flush" | "error";

export interface JournalEntry {
  at: string;
  event: JournalEvent;
  detail: Record<string, unknown>;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

const pageStorage = (): Storage | null => {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
};

export function readJournal(storage: Storage | null = pageStorage()): JournalEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(JOURNAL_KEY) ?? "[]");
    return Array.isArray(parsed) ? (parsed as JournalEntry[]) : [];
  } catch {
    return [];
  }
}

export function writeJournal(event: JournalEvent, detail: Record<string, unknown>, storage: Storage | null = pageStorage(), now: () => Date = () => new Date()): void {
  try {
    const entries = [...readJournal(storage), { at: now().toISOString(), event, detail }];
    storage?.setItem(JOURNAL_KEY, JSON.stringify(entries.slice(-JOURNAL_LIMIT)));
  } catch {
    // a full or closed storage: the journal is only for support
  }
}

declare global {
  interface Window {
    penwoldOffline?: () => JournalEntry[];
  }
}

export function installJournalReader(): void {
  if (typeof window !== "undefined") window.penwoldOffline = () => readJournal();
}
