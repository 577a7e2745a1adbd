import { describe, expect, it, vi } from "vitest";
import { mirrorHostLine } from "./console";

describe("the host log in the console", () => {
  it.each([
    { level: 1, method: "log", text: "trace" },
    { level: 2, method: "debug", text: "debug" },
    { level: 3, method: "info", text: "\u001b[32minfo\u001b[0m" },
    { level: 4, method: "warn", text: "warn" },
    { level: 5, method: "error", text: "\u001b[1;31merror\u001b[0m" },
  ] as const)("sends level $level to console.$method without colour codes", ({ level, method, text }) => {
    const out = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    mirrorHostLine({ level, message: text }, out);
    expect(out[method]).toHaveBeenCalledWith(text.replace(/\u001b\[[0-9;]*m/g, ""));
    expect(Object.values(out).filter((fn) => fn.mock.calls.length > 0)).toHaveLength(1);
  });

  it("reports an unknown level as an error", () => {
    const out = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    mirrorHostLine({ level: 9, message: "x" }, out);
    expect(out.error).toHaveBeenCalledWith("unknown log level 9");
  });
});
