// Dropbox backups on the page: the status the service reports, how fresh the
// last backup is, the retention field's rule, the plain page requests, and the
// daily trigger that asks the service for a project's daily backup once it has
// stayed selected for a while.

export interface DropboxStatus {
  configured: boolean;
  connected: boolean;
  accountEmail?: string;
  autoBackupEnabled?: boolean;
  backupRetentionLimit?: number;
  lastBackupAt?: string;
}

export type BackupRun = { kind: "idle" } | { kind: "running" } | { kind: "done"; path: string | null } | { kind: "error"; message: string | null };

export type BackupFreshness = "not-applicable" | "never" | "stale" | "fresh";

export const STALE_AFTER_MS = 259_200_000; // 72 hours
export const DAILY_TRIGGER_DELAY_MS = 4_000;
export const DEFAULT_RETENTION = 30;
export const MIN_RETENTION = 1;
export const MAX_RETENTION = 500;

export function autoBackupOn(status: DropboxStatus): boolean {
  return status.autoBackupEnabled !== false;
}

export function freshness(status: DropboxStatus, now: number): BackupFreshness {
  if (!status.connected || !autoBackupOn(status)) return "not-applicable";
  const at = status.lastBackupAt === undefined ? Number.NaN : Date.parse(status.lastBackupAt);
  if (!Number.isFinite(at)) return "never";
  return now - at > STALE_AFTER_MS ? "stale" : "fresh";
}

/** The value the "Keep last" field sends: a finite number of at least 1, rounded; null for anything else. */
export function retentionToSend(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < MIN_RETENTION) return null;
  return Math.round(value);
}

function objectOf(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** The status reply read leniently: fields of the wrong type are left out. */
export function readStatus(value: unknown): DropboxStatus | null {
  const o = objectOf(value);
  if (!o) return null;
  const status: DropboxStatus = { configured: o.configured === true, connected: o.connected === true };
  if (typeof o.accountEmail === "string" && o.accountEmail !== "") status.accountEmail = o.accountEmail;
  if (typeof o.autoBackupEnabled === "boolean") status.autoBackupEnabled = o.autoBackupEnabled;
  if (typeof o.backupRetentionLimit === "number" && Number.isFinite(o.backupRetentionLimit)) status.backupRetentionLimit = o.backupRetentionLimit;
  if (typeof o.lastBackupAt === "string") status.lastBackupAt = o.lastBackupAt;
  return status;
}

export interface PageRequests {
  fetch: typeof fetch;
  token(): Promise<string | null>;
}

export interface DropboxRequests {
  /** Null when the request fails or the reply is not a success. */
  status(): Promise<DropboxStatus | null>;
  backup(projectId: string): Promise<{ ok: boolean; path: string | null; error: string | null }>;
  autoBackup(projectId: string): Promise<void>;
  settings(change: { autoBackupEnabled: boolean } | { backupRetentionLimit: number }): Promise<void>;
  /** Resolves once the request is over, whatever its outcome. */
  disconnect(): Promise<void>;
  /** The Dropbox address that starts a connection, for a window without the service's sign-in cookie; null on failure. */
  connectAddress(): Promise<string | null>;
}

export const CONNECT_LINK = "/api/dropbox/connect";

export function dropboxRequests(page: PageRequests): DropboxRequests {
  const send = async (method: "GET" | "POST", path: string, body?: unknown): Promise<Response> => {
    const token = await page.token();
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers["Content-Type"] = "application/json";
    return page.fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  };
  const quietly = async (work: () => Promise<unknown>) => {
    try {
      await work();
    } catch {
      // Failures of these requests are ignored.
    }
  };
  return {
    async status() {
      try {
        const reply = await send("GET", "/api/v1/dropbox/status");
        if (!reply.ok) return null;
        return readStatus(await reply.json());
      } catch {
        return null;
      }
    },
    async backup(projectId) {
      let data: Record<string, unknown> = {};
      let ok: boolean;
      try {
        const reply = await send("POST", "/api/v1/dropbox/backup", { projectId });
        try {
          data = objectOf(await reply.json()) ?? {};
        } catch {
          data = {};
        }
        ok = reply.ok && data.ok === true;
      } catch {
        ok = false;
      }
      const text = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : null);
      return { ok, path: text(data.path), error: ok ? null : text(data.error) };
    },
    autoBackup: (projectId) => quietly(() => send("POST", "/api/v1/dropbox/auto-backup", { projectId })),
    settings: (change) => quietly(() => send("POST", "/api/v1/dropbox/settings", change)),
    disconnect: () => quietly(() => send("POST", "/api/v1/dropbox/disconnect", {})),
    async connectAddress() {
      try {
        const reply = await send("POST", "/api/v1/dropbox/connect", {});
        const data = reply.ok ? objectOf(await reply.json()) : null;
        return typeof data?.url === "string" && /^https?:\/\//.test(data.url) ? data.url : null;
      } catch {
        return null;
      }
    },
  };
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/**
 * The daily trigger: `selected` is called on every change of the selected
 * project; DAILY_TRIGGER_DELAY_MS later, when the project is still the one
 * selected, its daily backup is requested, once per project for the
 * trigger's life.
 */
export function createDailyTrigger(request: (projectId: string) => void, timers: Timers = globalThis) {
  const requested = new Set<string>();
  let current: string | null = null;
  let pending: unknown = null;
  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  return {
    selected(projectId: string | null) {
      if (projectId === current) return;
      current = projectId;
      cancel();
      if (projectId === null || requested.has(projectId)) return;
      pending = timers.setTimeout(() => {
        pending = null;
        if (current !== projectId || requested.has(projectId)) return;
        requested.add(projectId);
        request(projectId);
      }, DAILY_TRIGGER_DELAY_MS);
    },
    stop: cancel,
  };
}
