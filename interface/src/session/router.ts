// Inside the host, plain page requests for /api/v1/ on the page's own origin
// (streams and uploads that do not go through the request function) are sent
// to the service through the host, with the bearer token. Everything else
// reaches the page's built-in fetch untouched.

import type { TokenSource } from "./request";

export interface RouterOptions {
  tokenSource: TokenSource;
  hostFetch: typeof fetch;
  serviceOrigin: string;
}

const API_PREFIX = "/api/v1/";

function urlOf(input: RequestInfo | URL, base: string): URL | null {
  try {
    if (input instanceof Request) return new URL(input.url);
    return new URL(String(input), base);
  } catch {
    return null;
  }
}

/** Wraps a fetch; the result sends /api/v1/ paths of `pageOrigin` through the host. */
export function routeApiRequests(builtIn: typeof fetch, pageUrl: () => string, options: RouterOptions): typeof fetch {
  return async function routedFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const page = new URL(pageUrl());
    const url = urlOf(input, page.href);
    if (!url || url.origin !== page.origin || !url.pathname.startsWith(API_PREFIX)) return builtIn(input, init);

    const token = await options.tokenSource();
    if (!token) throw new Error(`Not signed in: ${url.pathname} needs a Penwold session.`);

    const source = input instanceof Request ? input : null;
    const method = (init?.method ?? source?.method ?? "GET").toUpperCase();
    const headers = new Headers(source?.headers);
    if (init?.headers) new Headers(init.headers).forEach((value, name) => headers.set(name, value));
    headers.set("Authorization", `Bearer ${token}`);
    let bytes: ArrayBuffer | undefined;
    if (method !== "GET" && method !== "HEAD") {
      // Reading through a Request gives the bytes, and the Content-Type a
      // FormData or URLSearchParams body implies.
      const body = init?.body ?? (source ? await source.clone().arrayBuffer() : null);
      // A streamed body needs the half-duplex flag to be read through a Request.
      const carrier = new Request(url.href, { method, body, ...(body instanceof ReadableStream ? { duplex: "half" } : {}) } as RequestInit);
      if (!headers.has("Content-Type")) {
        const derived = carrier.headers.get("Content-Type");
        if (derived) headers.set("Content-Type", derived);
      }
      const read = await carrier.arrayBuffer();
      if (read.byteLength > 0) bytes = read;
    }
    const routed: RequestInit = { method, headers };
    if (bytes) routed.body = bytes;
    const signal = init?.signal ?? source?.signal;
    if (signal) routed.signal = signal;
    return options.hostFetch(`${options.serviceOrigin}${url.pathname}${url.search}`, routed);
  };
}

/** Installs the router as the page's fetch; returns the uninstall. */
export function installRequestRouter(options: RouterOptions, win: Window & typeof globalThis = window): () => void {
  const builtIn = win.fetch.bind(win);
  const routed = routeApiRequests(builtIn, () => win.location.href, options);
  win.fetch = routed;
  return () => {
    if (win.fetch === routed) win.fetch = builtIn;
  };
}
