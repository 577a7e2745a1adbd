import { describe, expect, it } from "vitest";
import { ApiError } from "../../session/apiError";
import type { RequestFunction, RequestOptions } from "../../session/request";
import { apiOver } from "./api";

interface Sent {
  method: string;
  path: string;
  body: unknown;
}

/** A request function that records what it was asked and answers from a script. */
function scripted(answer: (sent: Sent) => unknown) {
  const sent: Sent[] = [];
  const request = (async (method: string, path: string, options?: RequestOptions) => {
    const entry = { method, path, body: options?.body === undefined ? undefined : JSON.parse(options.body) };
    sent.push(entry);
    const reply = await answer(entry);
    if (reply instanceof Error) throw reply;
    return reply;
  }) as RequestFunction;
  return { api: apiOver(request), sent };
}

describe("content save", () => {
  it.each([
    ["a JSON message with writtenBy", JSON.stringify({ writtenBy: "Claude on the phone" }), "Claude on the phone"],
    ["a JSON message without writtenBy", JSON.stringify({ error: "conflict" }), null],
    ["a message that is not JSON", "Conflict", null],
  ])("409 with %s is a conflict", async (_, message, writtenBy) => {
    const { api } = scripted(() => new ApiError(409, message));
    await expect(api.saveContent("d", { contentJson: {}, contentText: "" })).resolves.toEqual({ ok: false, reason: "conflict", writtenBy });
  });

  it("other failures pass on", async () => {
    const error = new ApiError(500, "boom");
    const { api } = scripted(() => error);
    await expect(api.saveContent("d", { contentJson: {}, contentText: "" })).rejects.toBe(error);
  });

  it.each([
    ["with the version edited", "2026-01-01T00:00:00.000Z", { contentJson: { type: "doc" }, contentText: "t", updatedAt: "2026-01-01T00:00:00.000Z" }],
    ["with a Date", new Date("2026-01-01T00:00:00Z"), { contentJson: { type: "doc" }, contentText: "t", updatedAt: "2026-01-01T00:00:00.000Z" }],
    ["without a version", undefined, { contentJson: { type: "doc" }, contentText: "t" }],
  ])("sends %s", async (_, updatedAt, body) => {
    const { api, sent } = scripted(() => ({ updatedAt: "2026-02-02T00:00:00Z", title: "T" }));
    const result = await api.saveContent("d", { contentJson: { type: "doc" }, contentText: "t", updatedAt });
    expect(sent).toEqual([{ method: "PUT", path: "/api/v1/documents/d/content", body }]);
    expect(result).toMatchObject({ ok: true, title: "T" });
    expect(result.ok && result.updatedAt).toEqual(new Date("2026-02-02T00:00:00Z"));
  });
});

describe("requests that yield nothing on 404", () => {
  it.each([
    ["annotation delete", (api: ReturnType<typeof apiOver>) => api.deleteAnnotation("a1")],
    ["branch", (api: ReturnType<typeof apiOver>) => api.branchThread("t1", "m1")],
  ])("%s", async (_, call) => {
    const { api } = scripted(() => new ApiError(404, "gone"));
    await expect(call(api)).resolves.toBeUndefined();
    const other = scripted(() => new ApiError(403, "no"));
    await expect(call(other.api)).rejects.toMatchObject({ status: 403 });
  });
});

describe("moves", () => {
  it("one request per node, each after the previous one answered", async () => {
    const order: string[] = [];
    let release: (() => void) | null = null;
    const { api } = scripted(async (sent) => {
      order.push(`start ${sent.path}`);
      if (sent.path.includes("/a/")) await new Promise<void>((resolve) => (release = resolve));
      order.push(`end ${sent.path}`);
      return null;
    });
    const moving = api.moveNodes(["a", "b"], "f");
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual(["start /api/v1/documents/a/move"]);
    release!();
    await expect(moving).resolves.toBe("a");
    expect(order).toEqual(["start /api/v1/documents/a/move", "end /api/v1/documents/a/move", "start /api/v1/documents/b/move", "end /api/v1/documents/b/move"]);
  });

  it("an empty selection sends nothing and yields nothing", async () => {
    const { api, sent } = scripted(() => null);
    await expect(api.moveNodes([], null)).resolves.toBeUndefined();
    expect(sent).toEqual([]);
  });

  it("reorder reads movedDocumentId, else the first id sent", async () => {
    expect(await scripted(() => ({ movedDocumentId: "m" })).api.reorderNodes(["a", "b"], "t")).toBe("m");
    expect(await scripted(() => ({})).api.reorderNodes(["a", "b"], null)).toBe("a");
  });
});

describe("profile documents", () => {
  it.each([
    ["character", "/api/v1/characters/c1/profile"],
    ["location", "/api/v1/locations/c1/profile"],
    ["charter", "/api/v1/charter/c1/profile"],
    ["source", "/api/v1/bibliography/c1/profile"],
  ])("%s goes to its segment", async (kind, path) => {
    const { api, sent } = scripted(() => ({ profileDocument: { id: "d", parentId: "f" } }));
    await api.createProfile(kind, "c1");
    expect(sent[0]).toEqual({ method: "POST", path, body: {} });
  });

  it.each(["period", "chapter", ""])("%j fails before anything is sent", async (kind) => {
    const { api, sent } = scripted(() => ({}));
    await expect(api.createProfile(kind, "c1")).rejects.toThrow(`Unknown card type: ${kind}`);
    expect(sent).toEqual([]);
  });
});

describe("workspace loads", () => {
  it("loading one project whose reply lists none yields nothing", async () => {
    const { api, sent } = scripted(() => ({ projects: [] }));
    await expect(api.loadProject("p 1&x")).resolves.toBeNull();
    expect(sent[0]!.path).toBe("/api/v1/workspace?projectId=p+1%26x&lean=1");
  });

  it("the workspace load revives dates; other replies keep text", async () => {
    const at = "2026-01-01T00:00:00Z";
    const { api } = scripted((sent) =>
      sent.path.startsWith("/api/v1/workspace")
        ? { projects: [{ id: "p", name: "N", documents: [{ id: "d", createdAt: at, updatedAt: at }] }], ownerId: "u" }
        : { projects: [{ id: "p", name: "N", deletedAt: at }], documents: [] },
    );
    const payload = await api.loadWorkspace();
    expect(payload.projects[0]!.documents[0]!.createdAt).toBeInstanceOf(Date);
    expect((await api.loadTrash()).projects[0]!.deletedAt).toBe(at);
  });

  it.each([
    ["trashed", { trashedProjectId: "t", deletedProjectId: "d" }, "t"],
    ["deleted", { trashedProjectId: "t", deletedProjectId: "d" }, "d"],
    ["trashed", { deletedProjectId: "d" }, "d"],
    ["deleted", { trashedProjectId: "t" }, "t"],
  ] as const)("deleting a project expecting %s reads %j", async (expect_, reply, id) => {
    const { api } = scripted(() => reply);
    expect(await api.deleteProject("p", expect_)).toBe(id);
  });

  it("identifiers cannot leave their path segment", async () => {
    const { api, sent } = scripted(() => null);
    await api.renameNode("../projects/x", "T");
    expect(sent[0]!.path).toBe("/api/v1/documents/..%2Fprojects%2Fx");
  });
});
