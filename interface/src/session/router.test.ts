import { describe, expect, it, vi } from "vitest";
import { routeApiRequests } from "./router";

const PAGE = "http://127.0.0.1:5274/workspace";
const SERVICE = "https://service.test";

function harness(token: string | null) {
  const builtIn = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => new Response("built-in"));
  const hostFetch = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => new Response("from the service"));
  const routed = routeApiRequests(builtIn as typeof fetch, () => PAGE, {
    tokenSource: async () => token,
    hostFetch: hostFetch as typeof fetch,
    serviceOrigin: SERVICE,
  });
  return { routed, builtIn, hostFetch };
}

describe("the request router", () => {
  it.each([
    { name: "another origin", input: "https://elsewhere.test/api/v1/projects" },
    { name: "another port of the loopback", input: "http://127.0.0.1:9999/api/v1/projects" },
    { name: "another path on the page's origin", input: "/assets/font.woff2" },
    { name: "a path that only looks like the API", input: "/api/v10/projects" },
  ])("hands $name to the built-in fetch untouched", async ({ input }) => {
    const { routed, builtIn, hostFetch } = harness("tok");
    const init = { method: "POST", body: "x" };
    expect(await (await routed(input, init)).text()).toBe("built-in");
    expect(builtIn).toHaveBeenCalledWith(input, init);
    expect(hostFetch).not.toHaveBeenCalled();
  });

  it("fails without a session and sends nothing anywhere", async () => {
    const { routed, builtIn, hostFetch } = harness(null);
    await expect(routed("/api/v1/projects?x=1")).rejects.toThrow("Not signed in: /api/v1/projects needs a Penwold session.");
    expect(builtIn).not.toHaveBeenCalled();
    expect(hostFetch).not.toHaveBeenCalled();
  });

  it("sends an API path to the service with the bearer token, the query, the headers and the body", async () => {
    const { routed, hostFetch } = harness("tok");
    const controller = new AbortController();
    const reply = await routed(new URL("/api/v1/projects/p1/import?mode=merge", PAGE), {
      method: "post",
      headers: { "X-Upload": "yes", Authorization: "Bearer spoofed" },
      body: "chapter one",
      signal: controller.signal,
    });
    expect(await reply.text()).toBe("from the service");
    const [url, init] = hostFetch.mock.calls[0]!;
    expect(url).toBe(`${SERVICE}/api/v1/projects/p1/import?mode=merge`);
    expect(init!.method).toBe("POST");
    const headers = new Headers(init!.headers);
    expect(headers.get("Authorization")).toBe("Bearer tok");
    expect(headers.get("X-Upload")).toBe("yes");
    expect(new TextDecoder().decode(init!.body as ArrayBuffer)).toBe("chapter one");
    expect(init!.signal).toBe(controller.signal);
  });

  it("reads a Request's body and sends no body for GET", async () => {
    const { routed, hostFetch } = harness("tok");
    await routed(new Request("http://127.0.0.1:5274/api/v1/a", { method: "PUT", body: "{}", headers: { "Content-Type": "application/json" } }));
    await routed("/api/v1/b");
    const [put, get] = hostFetch.mock.calls.map(([, init]) => init!);
    expect(new TextDecoder().decode(put!.body as ArrayBuffer)).toBe("{}");
    expect(new Headers(put!.headers).get("Content-Type")).toBe("application/json");
    expect(get!.method).toBe("GET");
    expect(get!.body).toBeUndefined();
  });

  it("keeps the multipart Content-Type of a form upload, with its boundary", async () => {
    const { routed, hostFetch } = harness("tok");
    const form = new FormData();
    form.set("title", "Chapter one");
    form.set("format", "markdown");
    await routed("/api/v1/projects/p1/import", { method: "POST", body: form });
    const [, init] = hostFetch.mock.calls[0]!;
    const type = new Headers(init!.headers).get("Content-Type")!;
    const boundary = /boundary=(.+)$/.exec(type)?.[1];
    expect(type).toMatch(/^multipart\/form-data; boundary=/);
    const text = new TextDecoder().decode(init!.body as ArrayBuffer);
    expect(text).toContain(`--${boundary}`);
    expect(text).toContain('name="title"\r\n\r\nChapter one');
    expect(text).toContain('name="format"\r\n\r\nmarkdown');
  });
});
