// The page's local storage, reached defensively: a storage that cannot be
// read or written (private windows, quota, a disabled store) never breaks the
// workspace; reads give nothing and writes are dropped.

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** A storage held in memory, its items open to read (tests hand it in for the page's). */
export function memoryStorage(items: Record<string, string> = {}): KeyValueStorage & { items: Record<string, string> } {
  return {
    items,
    getItem: (key) => (key in items ? items[key]! : null),
    setItem: (key, value) => void (items[key] = value),
    removeItem: (key) => void delete items[key],
  };
}

/** The page's local storage, or null when the page has none. */
export function pageStorage(): KeyValueStorage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function readItem(storage: KeyValueStorage | null, key: string): string | null {
  if (!storage) return null;
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes an item; false when the storage refused it. */
export function writeItem(storage: KeyValueStorage | null, key: string, value: string): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** The parsed JSON of an item, or undefined when it is missing or unreadable. */
export function readJson(storage: KeyValueStorage | null, key: string): unknown {
  const text = readItem(storage, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
