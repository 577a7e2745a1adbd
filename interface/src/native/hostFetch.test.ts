import { describe, expect, it, vi } from "vitest";
import { createHostFetch, type HostHttp, type HostResponseHead } from "./hostFetch";

const bytes = (text: string, flag: number) => Uint8Array.from([...new TextEncoder().encode(text), flag]);

/** A host HTTP client that answers from a script of body chunks. */
function fakeHost(head: Partial<HostResponseHead> = {}, chunks: (Uint8Array | Error)[] = [bytes("", 1)]) {
  const calls: string[] = [];
  const queue = [...chunks];
  let readGate: Promise<void> = Promise.resolve();
  const http: HostHttp & { opened: Parameters<HostHttp["open"]>[] } = {
    opened: [],
    open: vi.fn(async (...args: Parameters<HostHttp["open"]>) => {
      http.opened.push(args);
      calls.push("open");
      return 7;
    }),
    send: vi.fn(async () => {
      calls.push("send");
      return { status: 200, statusText: "OK", url: "https://service.test/final", headers: [["content-type", "text/plain"]], bodyId: 9, ...head } as HostResponseHead;
    }),
    readBody: vi.fn(async () => {
      calls.push("read");
      await readGate;
      const next = queue.shift() ?? bytes("", 1);
      if (next instanceof Error) throw next;
      return next;
    }),
    cancelRequest: vi.fn(async () => void calls.push("cancelRequest")),
    cancelBody: vi.fn(async () => void calls.push("cancelBody")),
  };
  return { http, calls, holdReads: (gate: Promise<void>) => (readGate = gate) };
}

describe("the host fetch", () => {
  it("streams the body chunk by chunk, the last byte of each being the end flag", async () => {
    const { http } = fakeHost({}, [bytes("Chapter ", 0), bytes("one", 7), bytes("ignored", 1)]);
    const reply = await createHostFetch(http)("https://service.test/a");
    expect(await reply.text()).toBe("Chapter one");
    expect(http.readBody).toHaveBeenCalledTimes(3);
  });

  it("sends the method, the header pairs and the body bytes, and none for an empty body", async () => {
    const { http } = fakeHost();
    const hostFetch = createHostFetch(http);
    await hostFetch("https://service.test/a", { method: "POST", body: "hé", headers: { "Content-Type": "application/json", "X-A": "1" } });
    await hostFetch("https://service.test/b", { method: "POST", body: "" });
    const [first, second] = http.opened;
    expect(first![0]).toBe("POST");
    expect(first![1]).toBe("https://service.test/a");
    expect(first![2]).toEqual(expect.arrayContaining([["content-type", "application/json"], ["x-a", "1"]]));
    expect(first![2].filter(([name]) => name === "content-type")).toHaveLength(1);
    expect(first![3]).toEqual([...new TextEncoder().encode("hé")]);
    expect(second![3]).toBeNull();
  });

  it.each([101, 103, 204, 205, 304])("gives status %i no body", async (status) => {
    const { http } = fakeHost({ status });
    const reply = await createHostFetch(http)("https://service.test/a");
    expect(reply.status).toBe(status);
    expect(reply.body).toBeNull();
    expect(http.readBody).not.toHaveBeenCalled();
  });

  it("reports the host's final URL and headers, also on clones", async () => {
    const { http } = fakeHost({ status: 201, headers: [["set-cookie", "a=1"], ["x-trace", "t"]] }, [bytes("{}", 1)]);
    const reply = await createHostFetch(http)("https://service.test/a");
    for (const response of [reply, reply.clone(), reply.clone().clone()]) {
      expect(response.url).toBe("https://service.test/final");
      expect(response.status).toBe(201);
      expect(response.headers.get("x-trace")).toBe("t");
      expect(response.headers.get("set-cookie")).toBe("a=1");
    }
  });

  it("fails at once with Request cancelled when the signal has already fired", async () => {
    const { http } = fakeHost();
    const controller = new AbortController();
    controller.abort();
    await expect(createHostFetch(http)("https://service.test/a", { signal: controller.signal })).rejects.toThrow("Request cancelled");
    expect(http.open).not.toHaveBeenCalled();
  });

  it("cancels the host request when aborted while waiting for the head", async () => {
    const { http, calls } = fakeHost();
    const controller = new AbortController();
    let failSend!: (reason: unknown) => void;
    http.send = vi.fn(() => new Promise<HostResponseHead>((_, reject) => (failSend = reject)));
    const pending = createHostFetch(http)("https://service.test/a", { signal: controller.signal });
    await vi.waitFor(() => expect(http.send).toHaveBeenCalled());
    controller.abort();
    failSend("request cancelled by the page");
    await expect(pending).rejects.toThrow("Request cancelled");
    expect(calls).toContain("cancelRequest");
  });

  it("errors the stream with Request cancelled and cancels the body when aborted mid-body", async () => {
    const { http, calls, holdReads } = fakeHost({}, [bytes("part", 0), bytes("rest", 1)]);
    const controller = new AbortController();
    const reply = await createHostFetch(http)("https://service.test/a", { signal: controller.signal });
    const reader = reply.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe("part");
    let release!: () => void;
    holdReads(new Promise<void>((resolve) => (release = resolve)));
    const next = reader.read();
    controller.abort();
    release();
    await expect(next).rejects.toThrow("Request cancelled");
    expect(calls).toContain("cancelBody");
  });

  it("errors the stream and cancels the body when a read fails", async () => {
    const { http, calls } = fakeHost({}, [bytes("part", 0), new Error("connection reset")]);
    const reply = await createHostFetch(http)("https://service.test/a");
    await expect(reply.text()).rejects.toThrow("connection reset");
    expect(calls).toContain("cancelBody");
  });

  it("cancels the body on the host when the reader cancels the stream", async () => {
    const { http, calls } = fakeHost({}, [bytes("part", 0), bytes("more", 0)]);
    const reply = await createHostFetch(http)("https://service.test/a");
    const reader = reply.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(calls.filter((call) => call === "cancelBody")).toHaveLength(1);
  });
});
