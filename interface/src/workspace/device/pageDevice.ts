// The page's device store: one connection to the device database, a store per
// account, and what the open editor tells the replay (which document it shows
// and whether a save of it is waiting for its timer).

import { createDeviceConnection, createDeviceStore, type DeviceConnection, type DeviceStore } from "./deviceStore";
import { installJournalReader } from "./journal";

let connection: DeviceConnection | null = null;
const stores = new Map<string, DeviceStore>();

/** The device store of the signed-in account. */
export function deviceStoreFor(accountId: string): DeviceStore {
  if (!connection) {
    connection = createDeviceConnection();
    installJournalReader();
    // Asks the browser to keep the device store under storage pressure; it may say no.
    void globalThis.navigator?.storage?.persist?.().catch(() => false);
  }
  let store = stores.get(accountId);
  if (!store) {
    store = createDeviceStore(connection, accountId);
    stores.set(accountId, store);
  }
  return store;
}

export interface EditorHook {
  documentId: string;
  /** A save of the shown document waits for its timer (the writer is typing). */
  typing(): boolean;
}

const hooks = new Set<EditorHook>();

export const editorHooks = {
  register(hook: EditorHook): () => void {
    hooks.add(hook);
    return () => {
      hooks.delete(hook);
    };
  },
  openDocumentId(): string | null {
    let last: EditorHook | undefined;
    for (const hook of hooks) last = hook;
    return last?.documentId ?? null;
  },
  typing(): boolean {
    return [...hooks].some((hook) => hook.typing());
  },
};

/** The replay running on this page: reloads and the editor's own parked-save retry wait for it. */
let replayRunning: () => boolean = () => false;
export const replayState = {
  set(running: () => boolean) {
    replayRunning = running;
  },
  running: () => replayRunning(),
};

let current: DeviceStore | null = null;

/** The device store of the workspace on screen (set by the workspace, read by the editor). */
export const currentDevice = {
  set(store: DeviceStore | null) {
    current = store;
  },
  get: (): DeviceStore | null => current,
};
