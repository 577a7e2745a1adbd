import { describe, expect, it, vi } from "vitest";
import { ApiError } from "./apiError";
import { createRequest, type RequestTransport } from "./request";
import { jwt } from "./testSupport";

const NOW = 1_700_000_000_000;
const SERVICE = "https://service.test";

function harness(reply: () => Response, options: { origin?: string; native?: boolean; token?: string | null } = {}) {
  const send = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => reply());
  const warnings: string[] = [];
  const transport: RequestTransport = {
    fetch: send as typeof fetch,
    origin: options.origin ?? SERVICE,
    now: () => NOW,
    ...(options.native === false ? {} : { warn: (line: string) => warnings.push(line) }),
  };
  const token = options.token === undefined ? jwt({ iss: SERVICE, azp: "PenwoldDesktop01", exp: NOW / 1000 + 42 }) : options.token;
  const request = createRequest(async () => token, () => transport);
  return { request, send, warnings };
}

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

describe("the request function", () => {
  it("sends the bearer token and a JSON body, and parses the JSON reply", async () => {
    const { request, send } = harness(() => new Response('{"ok":true}', { status: 200 }), { token: "tok" });
    expect(await request("PUT", "/api/v1/things/1", { body: '{"a":1}', headers: { "X-Extra": "1" } })).toEqual({ ok: true });
    const [url, init] = send.mock.calls[0]!;
    expect(url).toBe(`${SERVICE}/api/v1/things/1`);
    const headers = new Headers(init!.headers);
    expect(headers.get("Authorization")).toBe("Bearer tok");
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(headers.get("X-Extra")).toBe("1");
    expect(init!.body).toBe('{"a":1}');
  });

  it("fails with 401 No session and sends nothing without a token", async () => {
    const { request, send } = harness(() => new Response("{}"), { token: null });
    const error = await failure(request("GET", "/api/v1/workspace"));
    expect([error.status, error.message]).toEqual([401, "No session"]);
    expect(send).not.toHaveBeenCalled();
  });

  const notOnThisServer = (path: string, api: string) =>
    `${path} is not on this server (it answered with a page, not JSON). The API is ${api}; an endpoint that only exists on a branch will 404 here until it is deployed.`;

  it.each([
    {
      name: "an HTML page",
      reply: () => new Response("<!DOCTYPE html><html><body>Not Found</body></html>", { status: 404, statusText: "Not Found" }),
      origin: SERVICE,
      expected: [404, notOnThisServer("/api/v1/x", SERVICE)],
    },
    {
      name: "markup after some text, from the dev proxy",
      reply: () => new Response("Error: <html><body>proxy</body></html>", { status: 502 }),
      origin: "",
      expected: [502, notOnThisServer("/api/v1/x", "the dev proxy target")],
    },
    {
      name: "a long error text",
      reply: () => new Response("e".repeat(1000), { status: 422 }),
      origin: SERVICE,
      expected: [422, "e".repeat(300)],
    },
    {
      name: "an empty body",
      reply: () => new Response("", { status: 500, statusText: "Internal Server Error" }),
      origin: SERVICE,
      expected: [500, "Internal Server Error"],
    },
    {
      name: "a JSON error",
      reply: () => new Response('{"error":"conflict"}', { status: 409, statusText: "Conflict" }),
      origin: SERVICE,
      expected: [409, '{"error":"conflict"}'],
    },
  ])("shapes $name into ApiError", async ({ reply, origin, expected }) => {
    const { request } = harness(reply, { origin });
    const error = await failure(request("GET", "/api/v1/x"));
    expect([error.status, error.message]).toEqual(expected);
  });

  it.each([
    {
      name: "a readable token",
      token: jwt({ iss: SERVICE, azp: "PenwoldDesktop01", exp: NOW / 1000 + 42 }),
      status: 401,
      line: `api 401 /api/v1/x → server=${SERVICE} issuer=${SERVICE} azp=PenwoldDesktop01 expiresIn=42s`,
    },
    {
      name: "a token without the claims",
      token: jwt({ sub: "u1" }),
      status: 403,
      line: `api 403 /api/v1/x → server=${SERVICE} issuer=none azp=none expiresIn=?s`,
    },
    {
      name: "an opaque token",
      token: "not-a-jwt",
      status: 404,
      line: `api 404 /api/v1/x → server=${SERVICE} issuer=unreadable azp=unreadable expiresIn=?s`,
    },
  ])("writes the diagnosis line for $name", async ({ token, status, line }) => {
    const { request, warnings } = harness(() => new Response("", { status }), { token });
    await failure(request("GET", "/api/v1/x"));
    expect(warnings).toEqual([line]);
    expect(warnings[0]).not.toContain(token);
  });

  it.each([
    { name: "other statuses", status: 500, native: true },
    { name: "a plain browser", status: 401, native: false },
  ])("writes no diagnosis for $name", async ({ status, native }) => {
    const { request, warnings } = harness(() => new Response("", { status }), { native });
    await failure(request("GET", "/api/v1/x"));
    expect(warnings).toEqual([]);
  });
});
