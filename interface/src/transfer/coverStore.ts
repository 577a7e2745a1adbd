// The EPUB cover of each project, kept on this device only: the device
// database's store `epubCovers`, keyed by project id. Where IndexedDB is not
// available (tests, locked-down browsers) the covers last for the session.

export interface EpubCover {
  projectId: string;
  name: string;
  mediaType: "image/png" | "image/jpeg";
  width: number;
  height: number;
  bytes: Uint8Array;
}

export interface CoverStore {
  get(projectId: string): Promise<EpubCover | null>;
  put(cover: EpubCover): Promise<void>;
  remove(projectId: string): Promise<void>;
}

const DATABASE = "penwold-device";
const STORE = "epubCovers";

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("the device database failed"));
  });
}

function open(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = factory.open(DATABASE);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE, { keyPath: "projectId" });
    };
    req.onsuccess = () => {
      const db = req.result;
      if (db.objectStoreNames.contains(STORE)) return resolve(db);
      // An older database without the store: open it again one version up to add it.
      const version = db.version + 1;
      db.close();
      const again = factory.open(DATABASE, version);
      again.onupgradeneeded = () => again.result.createObjectStore(STORE, { keyPath: "projectId" });
      again.onsuccess = () => resolve(again.result);
      again.onerror = () => reject(again.error ?? new Error("the device database failed"));
    };
    req.onerror = () => reject(req.error ?? new Error("the device database failed"));
  });
}

export function memoryCoverStore(): CoverStore {
  const covers = new Map<string, EpubCover>();
  return {
    get: async (projectId) => covers.get(projectId) ?? null,
    put: async (cover) => void covers.set(cover.projectId, cover),
    remove: async (projectId) => void covers.delete(projectId),
  };
}

export function deviceCoverStore(factory: IDBFactory | undefined = globalThis.indexedDB): CoverStore {
  if (!factory) return memoryCoverStore();
  let db: Promise<IDBDatabase> | null = null;
  const store = async (mode: IDBTransactionMode) => (await (db ??= open(factory))).transaction(STORE, mode).objectStore(STORE);
  return {
    get: async (projectId) => ((await request((await store("readonly")).get(projectId))) as EpubCover | undefined) ?? null,
    put: async (cover) => void (await request((await store("readwrite")).put(cover))),
    remove: async (projectId) => void (await request((await store("readwrite")).delete(projectId))),
  };
}
