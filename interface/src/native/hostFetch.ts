// A fetch-compatible function over the host's HTTP client. The page's own
// networking never reaches the service from inside the host; this does.

import { Commands } from "./commands";
import { invoke } from "./host";

export type HeaderPairs = [string, string][];

export interface HostResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderPairs;
  bodyId: number;
}

/** The host's HTTP client commands, as the host fetch uses them. */
export interface HostHttp {
  open(method: string, url: string, headers: HeaderPairs, body: number[] | null): Promise<number>;
  send(requestId: number): Promise<HostResponseHead>;
  /** A chunk followed by one flag byte; flag 1 means the body has ended. */
  readBody(bodyId: number): Promise<Uint8Array>;
  cancelRequest(requestId: number): Promise<void>;
  cancelBody(bodyId: number): Promise<void>;
}

const CANCELLED = "Request cancelled";
const END_OF_BODY = 1;
const NO_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelled(): DOMException {
  return new DOMException(CANCELLED, "AbortError");
}

function bytesOf(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  throw new Error("The host answered a body read with something that is not bytes.");
}

function ignore(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

/** The host HTTP client over the bridge. */
export const bridgeHttp: HostHttp = {
  open: (method, url, headers, body) => invoke<number>(Commands.httpOpen, { method, url, headers, body }),
  send: async (requestId) => {
    const head = await invoke<Omit<HostResponseHead, "bodyId"> & { bodyRid: number }>(Commands.httpSend, { rid: requestId });
    return { status: head.status, statusText: head.statusText, url: head.url, headers: head.headers, bodyId: head.bodyRid };
  },
  readBody: async (bodyId) => bytesOf(await invoke<unknown>(Commands.httpReadBody, { rid: bodyId })),
  cancelRequest: (requestId) => invoke<void>(Commands.httpCancelRequest, { rid: requestId }),
  cancelBody: (bodyId) => invoke<void>(Commands.httpCancelBody, { rid: bodyId }),
};

function headerPairs(request: Request, explicit: HeadersInit | undefined): HeaderPairs {
  const merged = new Headers(request.headers);
  // Explicit headers win over the ones the request derived (a string body's
  // text/plain Content-Type, for one).
  if (explicit) new Headers(explicit).forEach((value, name) => merged.set(name, value));
  const pairs: HeaderPairs = [];
  merged.forEach((value, name) => pairs.push([name, value]));
  return pairs;
}

// Reads the host body chunk by chunk until there is data or the end.
function bodyStream(http: HostHttp, bodyId: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort: (() => void) | undefined;
  const finish = () => {
    finished = true;
    if (onAbort) signal?.removeEventListener("abort", onAbort);
  };
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      onAbort = () => {
        if (finished) return;
        finish();
        controller.error(cancelled());
        ignore(http.cancelBody(bodyId));
      };
      signal.addEventListener("abort", onAbort, { once: true });
    },
    async pull(controller) {
      while (!finished) {
        let chunk: Uint8Array;
        try {
          chunk = await http.readBody(bodyId);
        } catch (error) {
          if (finished) return;
          finish();
          controller.error(error);
          ignore(http.cancelBody(bodyId));
          return;
        }
        if (finished) return;
        if (chunk.length === 0 || chunk[chunk.length - 1] === END_OF_BODY) {
          finish();
          controller.close();
          return;
        }
        if (chunk.length > 1) {
          controller.enqueue(chunk.slice(0, chunk.length - 1));
          return;
        }
      }
    },
    cancel() {
      if (finished) return;
      finish();
      ignore(http.cancelBody(bodyId));
    },
  });
}

// The Response constructor accepts only statuses 200 to 599 and hides the
// URL and some headers; the host's values are put back on the object, and on
// every clone of it.
function present(response: Response, head: HostResponseHead): Response {
  const fixed: PropertyDescriptorMap = {
    url: { value: head.url, configurable: true },
    headers: { value: new Headers(head.headers), configurable: true },
  };
  if (response.status !== head.status) {
    fixed.status = { value: head.status, configurable: true };
    fixed.ok = { value: head.status >= 200 && head.status < 300, configurable: true };
  }
  Object.defineProperties(response, fixed);
  const clone = response.clone.bind(response);
  Object.defineProperty(response, "clone", {
    value: () => present(clone(), head),
    configurable: true,
  });
  return response;
}

/** A fetch over the given host HTTP client. */
export function createHostFetch(http: HostHttp = bridgeHttp): typeof fetch {
  return async function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
    if (signal?.aborted) throw cancelled();

    // The signal stays out of the Request: it is watched here, and the page's
    // AbortSignal need not be the one the Request class was built with.
    const request = new Request(input, { ...init, signal: null });
    const bytes = new Uint8Array(await request.arrayBuffer());
    const body = bytes.length > 0 ? Array.from(bytes) : null;
    const requestId = await http.open(request.method, request.url, headerPairs(request, init?.headers), body);
    if (signal?.aborted) {
      ignore(http.cancelRequest(requestId));
      throw cancelled();
    }

    const onAbort = () => ignore(http.cancelRequest(requestId));
    signal?.addEventListener("abort", onAbort, { once: true });
    let head: HostResponseHead;
    try {
      head = await http.send(requestId);
    } catch (error) {
      if (signal?.aborted) throw cancelled();
      throw error;
    } finally {
      signal?.removeEventListener("abort", onAbort);
    }
    if (signal?.aborted) {
      ignore(http.cancelBody(head.bodyId));
      throw cancelled();
    }

    const hasBody = !NO_BODY_STATUSES.has(head.status);
    if (!hasBody) ignore(http.cancelBody(head.bodyId));
    const constructible = head.status >= 200 && head.status <= 599 ? head.status : 200;
    const response = new Response(hasBody ? bodyStream(http, head.bodyId, signal) : null, {
      status: constructible,
      statusText: head.statusText,
      headers: head.headers,
    });
    return present(response, head);
  };
}
