// Fakes shared by the session tests: an authorization server behind a fetch,
// a keychain, the loopback listener and a clock.

import { base64url } from "./base64url";
import type { Keychain, LoopbackSignIn, SessionDeps } from "./session";

export const ORIGIN = "https://service.test";
export const AUTHORIZE = `${ORIGIN}/oauth/authorize`;
export const TOKEN = `${ORIGIN}/oauth/token`;
export const USERINFO = `${ORIGIN}/oauth/userinfo`;

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

export function jwt(payload: Record<string, unknown>): string {
  const part = (value: unknown) => base64url(new TextEncoder().encode(JSON.stringify(value)));
  return `${part({ alg: "EdDSA", typ: "JWT" })}.${part(payload)}.c2lnbmF0dXJl`;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export interface TokenCall {
  form: URLSearchParams;
  init: RequestInit;
}

type TokenHandler = (form: URLSearchParams, call: number) => Response | Promise<Response>;

/** An authorization server answering metadata, token and user-info requests. */
export class FakeServer {
  metadata: () => Response | Promise<Response> = () =>
    json({ issuer: ORIGIN, authorization_endpoint: AUTHORIZE, token_endpoint: TOKEN, userinfo_endpoint: USERINFO });
  token: TokenHandler = (form) => this.issue(form);
  userinfo: (authorization: string | null) => Response = () => json({ sub: "u1", name: "Ada", email: "ada@example.test" });
  readonly tokenCalls: TokenCall[] = [];
  readonly requests: string[] = [];
  private serial = 0;

  /** A token reply: a fresh access token and, for a code, a fresh refresh token; a refresh rotates it. */
  issue(form: URLSearchParams, extra: Record<string, unknown> = { expires_in: 3600 }): Response {
    this.serial += 1;
    const body: Record<string, unknown> = { access_token: `access-${this.serial}`, token_type: "Bearer", ...extra };
    if (!("refresh_token" in extra)) body.refresh_token = `refresh-${this.serial}`;
    void form;
    return json(body);
  }

  readonly fetch: typeof fetch = async (input, init = {}) => {
    const url = String(input instanceof Request ? input.url : input);
    this.requests.push(url);
    if (url === `${ORIGIN}/.well-known/oauth-authorization-server`) return this.metadata();
    if (url === TOKEN) {
      const form = new URLSearchParams(String(init.body ?? ""));
      this.tokenCalls.push({ form, init });
      return this.token(form, this.tokenCalls.length);
    }
    if (url === USERINFO) return this.userinfo(new Headers(init.headers).get("Authorization"));
    return new Response("not found", { status: 404 });
  };

  grants(type: string): TokenCall[] {
    return this.tokenCalls.filter((call) => call.form.get("grant_type") === type);
  }
}

export class FakeKeychain implements Keychain {
  readonly items = new Map<string, string>();
  readonly writes: string[] = [];
  readonly clears: string[] = [];
  failRead: string | null = null;
  /** The host's error for a store or a clear (no keyring, or a locked one not unlocked). */
  failStore: string | null = null;
  failClear: string | null = null;

  async read(instance: string) {
    if (this.failRead) throw this.failRead;
    return this.items.get(instance) ?? null;
  }
  async store(instance: string, token: string) {
    if (this.failStore) throw this.failStore;
    this.writes.push(token);
    this.items.set(instance, token);
  }
  async clear(instance: string) {
    if (this.failClear) throw this.failClear;
    this.clears.push(instance);
    this.items.delete(instance);
  }
}

/** The loopback listener: the test decides what the redirect carries. */
export class FakeLoopback implements LoopbackSignIn {
  opened: string[] = [];
  port = 5280;
  /** Builds the redirect's query from the authorization URL the browser was sent to. */
  redirect: (authorizeUrl: URL) => string = (url) => `state=${url.searchParams.get("state")}&code=the-code`;
  beginError: string | null = null;
  openError: string | null = null;

  async begin() {
    if (this.beginError) throw this.beginError;
    return this.port;
  }
  async openUrl(url: string) {
    if (this.openError) throw this.openError;
    this.opened.push(url);
  }
  async wait() {
    const last = this.opened[this.opened.length - 1];
    if (!last) throw "no sign-in is waiting";
    return this.redirect(new URL(last));
  }
}

export class Clock {
  constructor(public time = 1_000_000_000_000) {}
  now = () => this.time;
  advance(ms: number) {
    this.time += ms;
  }
}

export function nativeDeps(server: FakeServer, keychain: FakeKeychain, loopback: FakeLoopback, clock: Clock, lines: string[]): SessionDeps {
  return {
    environment: "production",
    clientId: "PenwoldDesktop01",
    origin: ORIGIN,
    fetch: server.fetch,
    now: clock.now,
    log: (line) => lines.push(line),
    native: { keychain, signIn: loopback },
  };
}
