import { describe, expect, it } from "vitest";
import { createOperationGate } from "./operationGate";

describe("the operation gate", () => {
  it("runs one operation at a time and frees itself after a failure", async () => {
    const gate = createOperationGate();
    let finish!: () => void;
    const first = gate.run("import", () => new Promise<void>((resolve) => (finish = resolve)));
    expect(gate.running.get()).toBe("import");
    let ran = false;
    expect(await gate.run("export", async () => void (ran = true))).toBe(false);
    expect(ran).toBe(false);
    finish();
    expect(await first).toBe(true);
    expect(gate.running.get()).toBeNull();

    await expect(gate.run("export", async () => Promise.reject(new Error("down")))).rejects.toThrow("down");
    expect(gate.running.get()).toBeNull();
    expect(await gate.run("import", async () => undefined)).toBe(true);
  });
});
