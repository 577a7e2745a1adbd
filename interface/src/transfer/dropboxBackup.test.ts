import { describe, expect, it, vi } from "vitest";
import { DAILY_TRIGGER_DELAY_MS, createDailyTrigger, dropboxRequests, freshness, retentionToSend, type DropboxStatus } from "./dropboxBackup";

const HOUR = 3_600_000;
const NOW = Date.parse("2027-01-10T12:00:00Z");
const ago = (hours: number) => new Date(NOW - hours * HOUR).toISOString();

describe("backup freshness", () => {
  const connected: DropboxStatus = { configured: true, connected: true };
  it.each([
    ["not connected", { ...connected, connected: false, lastBackupAt: ago(100) }, "not-applicable"],
    ["automatic backup off", { ...connected, autoBackupEnabled: false, lastBackupAt: ago(100) }, "not-applicable"],
    ["no last backup", connected, "never"],
    ["an unreadable last backup", { ...connected, lastBackupAt: "yesterday-ish" }, "never"],
    ["73 hours old", { ...connected, lastBackupAt: ago(73) }, "stale"],
    ["71 hours old", { ...connected, lastBackupAt: ago(71) }, "fresh"],
    ["absent setting means on", { ...connected, lastBackupAt: ago(1) }, "fresh"],
  ] as const)("%s", (_, status, expected) => {
    expect(freshness(status, NOW)).toBe(expected);
  });
});

describe("the retention field", () => {
  it.each([
    ["0", null],
    ["-4", null],
    ["ten", null],
    ["", null],
    ["Infinity", null],
    ["2.6", 3],
    ["1", 1],
    ["45", 45],
  ])("%j sends %j", (text, expected) => {
    expect(retentionToSend(text)).toBe(expected);
  });
});

describe("the daily trigger", () => {
  const timers = () => {
    vi.useFakeTimers();
    return { setTimeout: (run: () => void, ms: number) => setTimeout(run, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  };

  it("requests only the project that stayed selected for 4 seconds", () => {
    const asked: string[] = [];
    const trigger = createDailyTrigger((id) => asked.push(id), timers());
    trigger.selected("a");
    vi.advanceTimersByTime(1000);
    trigger.selected("b");
    vi.advanceTimersByTime(1000);
    trigger.selected("c");
    vi.advanceTimersByTime(DAILY_TRIGGER_DELAY_MS - 1);
    expect(asked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(asked).toEqual(["c"]);
    vi.useRealTimers();
  });

  it("asks once per project for the page's life, and not after it stops", () => {
    const asked: string[] = [];
    const trigger = createDailyTrigger((id) => asked.push(id), timers());
    trigger.selected("a");
    vi.advanceTimersByTime(DAILY_TRIGGER_DELAY_MS);
    trigger.selected("b");
    vi.advanceTimersByTime(DAILY_TRIGGER_DELAY_MS);
    trigger.selected("a");
    vi.advanceTimersByTime(DAILY_TRIGGER_DELAY_MS * 2);
    trigger.selected(null);
    trigger.selected("c");
    trigger.stop();
    vi.advanceTimersByTime(DAILY_TRIGGER_DELAY_MS * 2);
    expect(asked).toEqual(["a", "b"]);
    vi.useRealTimers();
  });
});

describe("the Dropbox requests", () => {
  const reply = (status: number, body: unknown) => new Response(typeof body === "string" ? body : JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

  it("sends the session's bearer token and the project as JSON", async () => {
    const fetch = vi.fn(async (_path: string, _init?: RequestInit) => reply(200, { ok: true, path: "/p/1.zip" }));
    const requests = dropboxRequests({ fetch: fetch as unknown as typeof globalThis.fetch, token: async () => "tok" });
    expect(await requests.backup("p1")).toEqual({ ok: true, path: "/p/1.zip", error: null });
    const [path, init] = fetch.mock.calls[0]!;
    expect(path).toBe("/api/v1/dropbox/backup");
    expect(init?.method).toBe("POST");
    expect((init?.headers as Record<string, string>).Authorization).toBe("Bearer tok");
    expect(JSON.parse(init?.body as string)).toEqual({ projectId: "p1" });
  });

  it.each([
    ["a refusal with a message", async () => reply(502, { ok: false, error: "Dropbox said no." }), { ok: false, path: null, error: "Dropbox said no." }],
    ["a success status without ok", async () => reply(200, { path: "/x" }), { ok: false, path: "/x", error: null }],
    ["a reply that is not JSON", async () => reply(500, "<html>"), { ok: false, path: null, error: null }],
    ["no connection", async () => Promise.reject(new TypeError("offline")), { ok: false, path: null, error: null }],
  ])("a backup with %s fails", async (_, answer, expected) => {
    const requests = dropboxRequests({ fetch: answer as unknown as typeof fetch, token: async () => null });
    expect(await requests.backup("p1")).toEqual(expected);
  });

  it.each([
    ["a non-success reply", async () => reply(401, { error: "no" })],
    ["a failed request", async () => Promise.reject(new TypeError("offline"))],
    ["a reply that is not an object", async () => reply(200, "[1]")],
  ])("the status is nothing after %s", async (_, answer) => {
    const requests = dropboxRequests({ fetch: answer as unknown as typeof fetch, token: async () => null });
    expect(await requests.status()).toBeNull();
  });

  it.each([
    ["the address", async () => reply(200, { url: "https://www.dropbox.com/oauth2/authorize?x=1" }), "https://www.dropbox.com/oauth2/authorize?x=1"],
    ["an address that is not the web", async () => reply(200, { url: "javascript:alert(1)" }), null],
    ["a refusal", async () => reply(404, { error: "no" }), null],
  ])("the connect address: %s", async (_, answer, expected) => {
    const requests = dropboxRequests({ fetch: answer as unknown as typeof fetch, token: async () => null });
    expect(await requests.connectAddress()).toBe(expected);
  });

  it("ignores the failures of settings, the daily backup and disconnect", async () => {
    const requests = dropboxRequests({ fetch: (async () => Promise.reject(new TypeError("offline"))) as unknown as typeof fetch, token: async () => null });
    await expect(requests.settings({ backupRetentionLimit: 3 })).resolves.toBeUndefined();
    await expect(requests.autoBackup("p1")).resolves.toBeUndefined();
    await expect(requests.disconnect()).resolves.toBeUndefined();
  });
});
