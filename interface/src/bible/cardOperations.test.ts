import { describe, expect, it, vi } from "vitest";
import { createApi } from "../workspace/client/api";
import type { ServiceClient } from "../workspace/client/serviceClient";
import type { WorkspaceStore } from "../workspace/state/workspaceStore";
import { createSaveStatus } from "../workspace/state/saveStatus";
import { createCardOperations } from "./cardOperations";

/** The requests sent, as "VERB path body"; `fail` makes the matching ones throw. */
function recorder(fail: RegExp | null = null) {
  const sent: string[] = [];
  const send = (verb: string) => async (path: string, body?: unknown) => {
    const line = `${verb} ${path}${body === undefined ? "" : ` ${JSON.stringify(body)}`}`;
    sent.push(line);
    if (fail?.test(line)) throw new Error("refused");
    return { createdId: "new", deleted: 1 } as never;
  };
  const client: ServiceClient = { get: send("GET"), post: send("POST"), put: send("PUT"), patch: send("PATCH"), del: send("DELETE"), postForm: send("POST-FORM"), postStream: send("POST-STREAM") };
  return { sent, api: createApi(client) };
}

function fakeStore() {
  const calls: string[] = [];
  const store = {
    currentProject: () => ({ id: "p" }),
    removeCards: (_: string, collection: string, ids: readonly string[]) => calls.push(`remove ${collection} ${ids.join(",")}`),
    reorderCards: (_: string, collection: string, ids: readonly string[]) => calls.push(`order ${collection} ${ids.join(",")}`),
    reloadProjectView: vi.fn(async () => calls.push("reload")),
    refreshQuietly: vi.fn(async () => calls.push("quiet")),
    resyncWorkspace: vi.fn(async () => void calls.push("resync")),
  };
  return { calls, store: store as unknown as WorkspaceStore };
}

const messages = { saving: "Saving", saved: "Saved", failed: "Could not" };

describe("card operations", () => {
  it("deletes locally first, sends the kind's own delete, and forgets the cards in the selection", async () => {
    const { sent, api } = recorder();
    const { calls, store } = fakeStore();
    const ops = createCardOperations({ api, store, status: createSaveStatus(), dialogs: { confirm: async () => true }, log: () => undefined });
    ops.selection.set({ query: "", selectedCardId: "c2", selectedCardIds: ["c1", "c2"], selectionAnchorId: "c1" });

    await ops.remove("character", ["c1", "c2"], messages);
    await ops.remove("period", ["p1"], messages);
    await ops.remove("source", ["s1", "s2", "s3", "s4", "s5"], messages);

    expect(calls[0]).toBe("remove characters c1,c2");
    expect(ops.selection.get()).toMatchObject({ selectedCardId: null, selectedCardIds: [], selectionAnchorId: null });
    expect(sent.slice(0, 2)).toEqual(['POST /api/v1/characters/delete {"ids":["c1","c2"]}', 'POST /api/v1/periods/delete {"ids":["p1"]}']);
    // Sources have no batch delete: five deletions, one after another.
    expect(sent.slice(2)).toEqual(["s1", "s2", "s3", "s4", "s5"].map((id) => `DELETE /api/v1/bibliography/${id}`));
  });

  it("resynchronises after a failed deletion or reorder, and does not reload as if it worked", async () => {
    const { api } = recorder(/delete|reorder/);
    const { calls, store } = fakeStore();
    const status = createSaveStatus();
    const ops = createCardOperations({ api, store, status, dialogs: { confirm: async () => true }, log: () => undefined });

    expect(await ops.remove("charter", ["r1", "r2"], messages)).toBe(false);
    expect(status.get()).toMatchObject({ status: "error", message: "Could not" });
    await ops.reorder("period", ["b", "a"]);
    expect(calls).toEqual(["remove charterItems r1,r2", "resync", "order periods b,a", "resync"]);
  });

  it("reloads quietly after a passage was found and loudly after one went missing", async () => {
    const { sent, api } = recorder();
    const { calls, store } = fakeStore();
    const ops = createCardOperations({ api, store, status: createSaveStatus(), dialogs: { confirm: async () => true }, log: () => undefined });
    await ops.setEvidenceStatus("character", "c1", "legacy:a b", "verified");
    await ops.setEvidenceStatus("location", "l1", "e2", "missing");
    expect(sent).toEqual(['PATCH /api/v1/characters/c1/evidence/legacy%3Aa%20b {"status":"verified"}', 'PATCH /api/v1/locations/l1/evidence/e2 {"status":"missing"}']);
    expect(calls).toEqual(["quiet", "reload"]);
  });

  it("selects a new card after the reload; a new rule is a watchlist rule", async () => {
    const { sent, api } = recorder();
    const { store } = fakeStore();
    const ops = createCardOperations({ api, store, status: createSaveStatus(), dialogs: { confirm: async () => true }, log: () => undefined });
    await ops.create("charter");
    expect(sent).toEqual(['POST /api/v1/projects/p/charter {"category":"watchlist"}']);
    expect(ops.selection.get()).toMatchObject({ selectedCardId: "new", selectionAnchorId: "new" });
  });
});
