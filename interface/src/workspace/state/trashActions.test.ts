import { describe, expect, it, vi } from "vitest";
import { createSaveStatus } from "./saveStatus";
import { createTrashActions, daysSinceDeleted, type TrashDeps } from "./trashActions";

const HOUR = 3_600_000;
const NOW = Date.parse("2027-01-10T12:00:00.000Z");

describe("days since a deletion", () => {
  it.each([
    ["just now", new Date(NOW - 1000).toISOString(), 0],
    ["25 hours ago", new Date(NOW - 25 * HOUR).toISOString(), 1],
    ["47 hours ago", new Date(NOW - 47 * HOUR).toISOString(), 1],
    ["48 hours ago", new Date(NOW - 48 * HOUR).toISOString(), 2],
    ["a revived date", new Date(NOW - 72 * HOUR), 3],
    ["a clock ahead of ours", new Date(NOW + HOUR).toISOString(), -1],
    ["unreadable", "soon", null],
    ["missing", "", null],
  ])("%s", (_name, deletedAt, days) => {
    expect(daysSinceDeleted(deletedAt, NOW)).toBe(days);
  });
});

function setup(fail = false) {
  const order: string[] = [];
  const request = (name: string) =>
    vi.fn(async () => {
      order.push(name);
      if (fail) throw new Error("503");
      return undefined;
    });
  const api = { restoreFromTrash: request("restore"), deleteFromTrash: request("delete"), deleteProject: request("delete project"), emptyTrash: request("empty") };
  const store = { loadTrash: vi.fn(async () => void order.push("listing")), resyncWorkspace: vi.fn(async () => void order.push("resync")) };
  const status = createSaveStatus();
  const seen: (string | null)[] = [];
  status.subscribe(() => seen.push(status.get().message));
  const log = vi.fn();
  return { actions: createTrashActions({ api: api as unknown as TrashDeps["api"], store, status, log }), api, store, status, seen, order, log };
}

describe("the Trash dialog's actions", () => {
  it.each([
    ["restore a project", (a: ReturnType<typeof setup>["actions"]) => a.restore("project", "p"), "restore", "Restoring project..."],
    ["restore a document", (a: ReturnType<typeof setup>["actions"]) => a.restore("document", "d"), "restore", "Restoring..."],
    ["delete a project forever", (a: ReturnType<typeof setup>["actions"]) => a.deleteForever("project", "p"), "delete project", "Deleting forever..."],
    ["delete a document forever", (a: ReturnType<typeof setup>["actions"]) => a.deleteForever("document", "d"), "delete", "Deleting forever..."],
    ["empty", (a: ReturnType<typeof setup>["actions"]) => a.empty(), "empty", "Emptying Trash..."],
  ])("%s: status, request, then listing and workspace together", async (_name, run, request, message) => {
    const t = setup();
    expect(await run(t.actions)).toBe(true);
    expect(t.order[0]).toBe(request);
    expect(new Set(t.order.slice(1))).toEqual(new Set(["listing", "resync"]));
    expect(t.seen).toEqual([message, "Trash updated"]);
  });

  it("a failed action is reported and logged, and reloads nothing", async () => {
    const t = setup(true);
    expect(await t.actions.restore("document", "d")).toBe(false);
    expect(t.order).toEqual(["restore"]);
    expect(t.status.get()).toMatchObject({ status: "error", message: "Trash operation failed" });
    expect(t.log).toHaveBeenCalledWith("Trash operation failed", expect.any(Error));
  });

  it("a project is deleted for good through its own route", async () => {
    const t = setup();
    await t.actions.deleteForever("project", "p-1");
    expect(t.api.deleteProject).toHaveBeenCalledWith("p-1", "deleted");
    expect(t.api.deleteFromTrash).not.toHaveBeenCalled();
  });
});
