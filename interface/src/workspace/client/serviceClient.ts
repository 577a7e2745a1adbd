// The five verbs over the one request function. Bodies go out as JSON; every
// failure arrives as the request function's ApiError (or the network's own
// error, passed on unchanged).

import type { RequestFunction } from "../../session/request";

export interface ServiceClient {
  /** A GET the caller may cancel with `signal`. */
  get<T = unknown>(path: string, signal?: AbortSignal): Promise<T>;
  /** `headers`: extra request headers (an idempotency key). */
  post<T = unknown>(path: string, body: unknown, headers?: Record<string, string>): Promise<T>;
  put<T = unknown>(path: string, body: unknown): Promise<T>;
  patch<T = unknown>(path: string, body: unknown): Promise<T>;
  del<T = unknown>(path: string): Promise<T>;
  /** A multipart form (file uploads). */
  postForm<T = unknown>(path: string, form: FormData): Promise<T>;
  /** Posts and hands back the successful reply unread, for a streamed answer. */
  postStream(path: string, body: unknown, signal?: AbortSignal): Promise<Response>;
}

export function createServiceClient(request: RequestFunction): ServiceClient {
  const body = (value: unknown) => ({ body: JSON.stringify(value ?? {}) });
  return {
    get: (path, signal) => request("GET", path, signal ? { signal } : {}),
    post: (path, value, headers) => request("POST", path, { ...body(value), ...(headers ? { headers } : {}) }),
    put: (path, value) => request("PUT", path, body(value)),
    patch: (path, value) => request("PATCH", path, body(value)),
    del: (path) => request("DELETE", path),
    postForm: (path, form) => request("POST", path, { form }),
    postStream: (path, value, signal) => request<Response>("POST", path, { ...body(value), raw: true, ...(signal ? { signal } : {}) }),
  };
}

/** Whether a failed request means the service could not be reached. */
export function isOfflineError(error: unknown, online: boolean = typeof navigator === "undefined" ? true : navigator.onLine): boolean {
  if (!online) return true;
  if (error instanceof TypeError) return true;
  const name = typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;
  return name === "TypeError" || name === "NetworkError";
}

/** A path segment: identifiers go in as they are, made safe for a path. */
export function seg(id: string): string {
  return encodeURIComponent(id);
}

export function query(params: Record<string, string | undefined | null>): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) if (value !== undefined && value !== null) search.set(key, value);
  return search.toString();
}
