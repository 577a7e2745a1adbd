// The one request function under the service client: origin, bearer token,
// error shaping, and the diagnosis line for refused tokens.

import { ApiError } from "./apiError";
import { jwtPayload } from "./base64url";

export type TokenSource = () => Promise<string | null>;

export interface RequestTransport {
  fetch: typeof fetch;
  /** The service origin; "" in a browser, where requests stay on the page's origin. */
  origin: string;
  /** Inside the host: the 401/403/404 diagnosis goes to the host log. */
  warn?: (line: string) => void;
  now(): number;
}

export interface RequestOptions {
  body?: string;
  /** A multipart body; the browser writes its content type with the boundary. */
  form?: FormData;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  /** Hand back the successful reply itself, unread (a streamed reply). */
  raw?: boolean;
}

export type RequestFunction = <T = unknown>(method: string, path: string, options?: RequestOptions) => Promise<T>;

const DIAGNOSED = new Set([401, 403, 404]);
const CUT = 300;

/** `iss`, `azp` and the seconds left until `exp`, read from an access token; null when unreadable. */
export function tokenClaims(token: string, now: number): { iss: string; azp: string; expiresIn: number | null } | null {
  const payload = jwtPayload(token);
  if (!payload) return null;
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : "none");
  return {
    iss: text(payload.iss),
    azp: text(payload.azp),
    expiresIn: typeof payload.exp === "number" && Number.isFinite(payload.exp) ? Math.round(payload.exp - now / 1000) : null,
  };
}

export function diagnosisLine(status: number, path: string, origin: string, token: string, now: number): string {
  const claims = tokenClaims(token, now);
  return (
    `api ${status} ${path} → server=${origin || "dev proxy"} ` +
    `issuer=${claims?.iss ?? "unreadable"} azp=${claims?.azp ?? "unreadable"} ` +
    `expiresIn=${claims?.expiresIn ?? "?"}s`
  );
}

/** The message of a failed reply's text. */
export function errorMessage(status: number, statusText: string, text: string, path: string, origin: string): string {
  const head = text.trimStart().slice(0, 9).toLowerCase();
  if (head === "<!doctype" || head.startsWith("<html") || text.toLowerCase().includes("<html")) {
    return (
      `${path} is not on this server (it answered with a page, not JSON). The API is ` +
      `${origin || "the dev proxy target"}; an endpoint that only exists on a branch will 404 here until it is deployed.`
    );
  }
  if (text !== "") return text.slice(0, CUT);
  return statusText !== "" ? statusText : String(status);
}

export function createRequest(tokenSource: TokenSource, transport: () => RequestTransport): RequestFunction {
  return async function request<T>(method: string, path: string, options: RequestOptions = {}): Promise<T> {
    const token = await tokenSource();
    if (!token) throw new ApiError(401, "No session");
    const { fetch: send, origin, warn, now } = transport();
    const headers = new Headers(options.headers);
    headers.set("Authorization", `Bearer ${token}`);
    if (options.body !== undefined) headers.set("Content-Type", "application/json");
    const init: RequestInit = { method, headers };
    if (options.body !== undefined) init.body = options.body;
    else if (options.form !== undefined) init.body = options.form;
    if (options.signal) init.signal = options.signal;
    const reply = await send(`${origin}${path}`, init);
    if (reply.ok) {
      if (options.raw) return reply as T;
      const text = await reply.text();
      return (text === "" ? null : JSON.parse(text)) as T;
    }
    const text = await reply.text().catch(() => "");
    if (warn && DIAGNOSED.has(reply.status)) warn(diagnosisLine(reply.status, path, origin, token, now()));
    throw new ApiError(reply.status, errorMessage(reply.status, reply.statusText, text, path, origin));
  };
}
