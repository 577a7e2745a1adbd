import { afterEach, describe, expect, it, vi } from "vitest";
import { diagnosticsLine, PROBE_INTERVAL_MS, probeLine, startProbe } from "./diagnostics";

afterEach(() => vi.useRealTimers());

describe("diagnostics", () => {
  it("names the environment, origin, protocol and the bridge", () => {
    expect(diagnosticsLine("production", { origin: "http://127.0.0.1:5274", protocol: "http:" }, true)).toBe(
      "boot: environment=production origin=http://127.0.0.1:5274 protocol=http: bridge=present",
    );
  });

  it("probes the identity, the cookie and local storage", () => {
    const line = probeLine({ loaded: true, userId: "u1", sessionId: null });
    expect(line).toMatch(/^probe: identity=loaded user=u1 session=none cookie=ok localStorage=ok cookies=\d+$/);
    expect(localStorage.getItem("penwold_probe")).toBe("1");
    const failing = probeLine({ loaded: false, userId: null, sessionId: null }, document, () => {
      throw new Error("denied");
    });
    expect(failing).toContain("identity=not loaded user=none");
    expect(failing).toContain("localStorage=failed");
  });

  it("writes the probe every 5,000 ms, only when it changed", async () => {
    vi.useFakeTimers();
    const lines = ["a", "a", "b", "b", "a"];
    const written: string[] = [];
    const stop = startProbe((line) => written.push(line), () => lines.shift() ?? "a");
    vi.advanceTimersByTime(PROBE_INTERVAL_MS - 1);
    expect(written).toEqual([]);
    vi.advanceTimersByTime(1 + 4 * PROBE_INTERVAL_MS);
    expect(written).toEqual(["a", "b", "a"]);
    stop();
  });
});
