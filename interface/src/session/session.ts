// Signing in and keeping the session: the authorization-code flow with PKCE,
// the access token in memory, the refresh token in the keychain (inside the
// host) or in the service's HttpOnly cookie (in a plain browser), refreshes
// shortly before expiry, and the restore at start-up.
//
// Everything the flow touches outside itself (the network, the keychain, the
// sign-in listener, the clock, the page's address) comes in as a dependency,
// so that tests drive it with fakes.

import type { Environment } from "../config/settings";
import { createMetadataReader, type ServerMetadata } from "./metadata";
import { makePkce, type CryptoLike } from "./pkce";

export const EXPIRY_MARGIN_MS = 60_000;
export const DEFAULT_LIFETIME_S = 3_600;
export const SCOPES = "openid profile email offline_access";
export const REDIRECT_PATH = "/callback";
/** Where a browser sign-in keeps its state and verifier until the callback. */
export const PENDING_SIGN_IN_KEY = "penwold.pendingSignIn";

export const Messages = {
  wrongState: "The sign-in came back with the wrong state and was discarded.",
  noCode: "The sign-in came back without a code.",
  noAccessToken: "The token exchange returned no access token.",
  noRefreshToken:
    "The sign-in returned no refresh token, so it could not be remembered. `offline_access` is missing from the OAuth application's scopes.",
  noSession: "No session",
  sessionEnded: "Your session has ended. Sign in again.",
  overtaken: "This refresh was overtaken by another; the session is still good.",
  refreshNoAccessToken: "The refresh returned no access token.",
} as const;

export interface Keychain {
  read(instance: string): Promise<string | null>;
  store(instance: string, token: string): Promise<void>;
  clear(instance: string): Promise<void>;
}

/** What the desktop host lends the sign-in: the loopback listener and the system browser. */
export interface LoopbackSignIn {
  begin(): Promise<number>;
  /** The redirect's query string, everything after `?`, undecoded. */
  wait(): Promise<string>;
  openUrl(url: string): Promise<void>;
}

/** What a plain browser lends the sign-in: its address and its session storage. */
export interface BrowserPage {
  origin: string;
  pathname(): string;
  search(): string;
  navigate(url: string): void;
  /** Replaces the address without a reload (drops the code from the address bar). */
  replace(path: string): void;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  /**
   * The page's other tabs: refreshes through the shared cookie run one at a
   * time under `lock` (the Web Locks API), and each new access token is
   * passed to the other tabs, which then need no refresh of their own.
   */
  tabs?: TabCoordination;
}

export interface SharedAccess {
  accessToken: string;
  expiresAt: number;
}

export interface TabCoordination {
  lock<T>(run: () => Promise<T>): Promise<T>;
  share(access: SharedAccess): void;
  /** Calls `listener` with every access token another tab shares. */
  listen(listener: (access: SharedAccess) => void): void;
}

export interface SessionDeps {
  environment: Environment;
  /** The OAuth client of this build (the desktop client, or the web client in a browser). */
  clientId: string;
  /** Where the authorization server publishes its metadata. */
  origin: string;
  fetch: typeof fetch;
  now(): number;
  crypto?: CryptoLike;
  /** One "session: " diagnostic line (the prefix is added here). */
  log(line: string): void;
  /** Inside the host. */
  native?: { keychain: Keychain; signIn: LoopbackSignIn };
  /** In a plain browser. */
  browser?: BrowserPage;
}

export interface Profile {
  name: string;
  email: string;
  picture: string | null;
}

interface AccessRecord {
  accessToken: string;
  expiresAt: number;
}

export interface Session {
  signIn(): Promise<void>;
  restoreSession(): Promise<boolean>;
  readAccessToken(): Promise<string | null>;
  signOut(): Promise<void>;
  readProfile(): Promise<Profile | null>;
  /** The access token in memory, valid or not (for diagnostics and the identity provider). */
  currentAccessToken(): string | null;
  /** A failed browser sign-in that came back through the callback, shown once on the sign-in screen. */
  takeSignInError(): string | null;
  /** Called whenever the access token in memory changes. */
  subscribe(listener: () => void): () => void;
  /**
   * True after a restore that found a stored token but could not reach the
   * service to use it: the token is kept, and a later restore may succeed.
   */
  serviceUnreachable(): boolean;
  /**
   * Why the session lives in this run's memory only (the keychain would not
   * keep the refresh token), or null when the keychain holds it.
   */
  keychainProblem(): string | null;
}

// In a browser the refresh token never reaches the page; this marker stands
// in memory for "the service's cookie holds a session".
const COOKIE_CREDENTIAL = "(service cookie)";

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Host commands reject with plain strings; the sign-in screen wants Errors with that text. */
async function hostStep<T>(step: Promise<T>): Promise<T> {
  try {
    return await step;
  } catch (error) {
    throw error instanceof Error ? error : new Error(messageOf(error));
  }
}

function stringField(record: Record<string, unknown>, name: string): string | undefined {
  const value = record[name];
  return typeof value === "string" && value !== "" ? value : undefined;
}

/**
 * The token's lifetime in seconds: undefined without `expires_in` (the
 * default then applies); 0 when it is zero, negative or not a number, so
 * that such a token counts as expired and the next use refreshes it.
 */
function lifetimeOf(record: Record<string, unknown>): number | undefined {
  const value = record.expires_in;
  if (value === undefined || value === null) return undefined;
  const seconds = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
}

async function jsonRecord(reply: Response): Promise<Record<string, unknown>> {
  try {
    const value: unknown = await reply.json();
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** Checks a redirect's query; returns its code. */
function codeFromRedirect(params: URLSearchParams, expectedState: string | null): string {
  const error = params.get("error");
  if (error !== null) {
    const description = params.get("error_description");
    throw new Error(description ? description : `The sign-in was refused (${error}).`);
  }
  if (expectedState === null || params.get("state") !== expectedState) throw new Error(Messages.wrongState);
  const code = params.get("code");
  if (!code) throw new Error(Messages.noCode);
  return code;
}

function authorizationUrl(metadata: ServerMetadata, clientId: string, redirectUri: string, state: string, challenge: string): string {
  const url = new URL(metadata.authorization_endpoint);
  url.searchParams.set("response_type", "code");
  url.searchParams.set("client_id", clientId);
  url.searchParams.set("redirect_uri", redirectUri);
  url.searchParams.set("scope", SCOPES);
  url.searchParams.set("state", state);
  url.searchParams.set("code_challenge", challenge);
  url.searchParams.set("code_challenge_method", "S256");
  url.searchParams.set("prompt", "login");
  return url.href;
}

export function createSession(deps: SessionDeps): Session {
  const { environment, clientId, native, browser } = deps;
  const readMetadata = createMetadataReader(deps.origin, deps.fetch);
  const log = (line: string) => deps.log(`session: ${line}`);

  let access: AccessRecord | null = null;
  let refreshToken: string | null = null;
  let refreshInFlight: Promise<string> | null = null;
  let restoreInFlight: Promise<boolean> | null = null;
  let pendingSignInError: string | null = null;
  let unreachable = false;
  let notKept: string | null = null;
  const listeners = new Set<() => void>();

  const setAccess = (record: AccessRecord | null) => {
    access = record;
    for (const listener of listeners) listener();
  };
  const accessRecordFrom = (accessToken: string, reply: Record<string, unknown>): AccessRecord => ({
    accessToken,
    expiresAt: deps.now() + (lifetimeOf(reply) ?? DEFAULT_LIFETIME_S) * 1000,
  });
  const usable = () => access !== null && access.expiresAt - EXPIRY_MARGIN_MS > deps.now();
  const tabs = browser?.tabs;
  tabs?.listen((shared) => {
    // Another tab refreshed through the cookie this tab shares.
    if (refreshToken !== null && refreshToken !== COOKIE_CREDENTIAL) return;
    if (access && access.expiresAt >= shared.expiresAt) return;
    refreshToken = COOKIE_CREDENTIAL;
    setAccess({ accessToken: shared.accessToken, expiresAt: shared.expiresAt });
  });

  function postForm(url: string, fields: Record<string, string>): Promise<Response> {
    const init: RequestInit = {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams(fields).toString(),
    };
    // The web client's refresh token travels in the service's cookie.
    if (browser) init.credentials = "same-origin";
    return deps.fetch(url, init);
  }

  async function exchangeCode(metadata: ServerMetadata, code: string, redirectUri: string, verifier: string) {
    const reply = await postForm(metadata.token_endpoint, {
      grant_type: "authorization_code",
      code,
      redirect_uri: redirectUri,
      client_id: clientId,
      code_verifier: verifier,
    });
    if (!reply.ok) {
      const text = await reply.text().catch(() => "");
      throw new Error(`The token exchange failed (${reply.status}). ${text.slice(0, 200)}`);
    }
    const record = await jsonRecord(reply);
    const accessToken = stringField(record, "access_token");
    if (!accessToken) throw new Error(Messages.noAccessToken);
    return { record, accessToken };
  }

  async function clearKeychain(reason: string) {
    if (!native) return;
    try {
      await native.keychain.clear(environment);
    } catch (error) {
      log(`${reason}: could not clear keychain[${environment}] — ${messageOf(error)}`);
    }
  }

  // The loopback flow inside the host.
  async function signInThroughLoopback(host: { keychain: Keychain; signIn: LoopbackSignIn }) {
    const metadata = await readMetadata();
    const pkce = await makePkce(deps.crypto);
    const port = await hostStep(host.signIn.begin());
    const redirectUri = `http://127.0.0.1:${port}${REDIRECT_PATH}`;
    await hostStep(host.signIn.openUrl(authorizationUrl(metadata, clientId, redirectUri, pkce.state, pkce.challenge)));
    const query = await hostStep(host.signIn.wait());
    const code = codeFromRedirect(new URLSearchParams(query), pkce.state);
    const { record, accessToken } = await exchangeCode(metadata, code, redirectUri, pkce.verifier);
    const newRefreshToken = stringField(record, "refresh_token");
    if (!newRefreshToken) throw new Error(Messages.noRefreshToken);
    // Without a keychain the sign-in still holds for this run, in memory
    // only: the writer is told, and nothing is written anywhere else.
    try {
      await host.keychain.store(environment, newRefreshToken);
      notKept = null;
    } catch (error) {
      notKept = messageOf(error);
      log(`signIn: keychain[${environment}] refused the token, kept in memory for this run — ${notKept}`);
    }
    refreshToken = newRefreshToken;
    setAccess(accessRecordFrom(accessToken, record));
    log(
      `signIn: stored ${newRefreshToken.length} chars in keychain[${environment}], access token valid ${lifetimeOf(record) ?? "?"}s`,
    );
  }

  // The full-page redirect in a plain browser; the callback route finishes it.
  async function signInThroughRedirect(page: BrowserPage): Promise<void> {
    const metadata = await readMetadata();
    const pkce = await makePkce(deps.crypto);
    const redirectUri = `${page.origin}${REDIRECT_PATH}`;
    page.storage.setItem(PENDING_SIGN_IN_KEY, JSON.stringify({ state: pkce.state, verifier: pkce.verifier }));
    page.navigate(authorizationUrl(metadata, clientId, redirectUri, pkce.state, pkce.challenge));
    // The page is leaving for the authorization server.
    return new Promise<void>(() => undefined);
  }

  async function finishRedirect(page: BrowserPage): Promise<void> {
    const query = page.search();
    const saved = page.storage.getItem(PENDING_SIGN_IN_KEY);
    page.storage.removeItem(PENDING_SIGN_IN_KEY);
    page.replace("/");
    let pending: { state?: unknown; verifier?: unknown } = {};
    try {
      pending = saved ? (JSON.parse(saved) as typeof pending) : {};
    } catch {
      pending = {};
    }
    const state = typeof pending.state === "string" ? pending.state : null;
    const code = codeFromRedirect(new URLSearchParams(query), state);
    const verifier = typeof pending.verifier === "string" ? pending.verifier : "";
    const metadata = await readMetadata();
    const { record, accessToken } = await exchangeCode(metadata, code, `${page.origin}${REDIRECT_PATH}`, verifier);
    // Whatever the reply says, a refresh token is never kept by the page.
    refreshToken = COOKIE_CREDENTIAL;
    setAccess(accessRecordFrom(accessToken, record));
  }

  async function runRefresh(): Promise<string> {
    const used = refreshToken;
    if (!used) throw new Error(Messages.noSession);
    const metadata = await readMetadata();
    const fields: Record<string, string> = { grant_type: "refresh_token", client_id: clientId };
    if (used !== COOKIE_CREDENTIAL) fields.refresh_token = used;
    const reply = await postForm(metadata.token_endpoint, fields);
    if (!reply.ok) {
      if (refreshToken !== used) throw new Error(Messages.overtaken);
      if (reply.status >= 500) {
        // The service is failing, not refusing the token: keep the session.
        throw new Error(`The session could not be refreshed (${reply.status}); the service is not answering properly.`);
      }
      refreshToken = null;
      setAccess(null);
      await clearKeychain("refresh");
      throw new Error(Messages.sessionEnded);
    }
    const record = await jsonRecord(reply);
    const accessToken = stringField(record, "access_token");
    if (!accessToken) throw new Error(Messages.refreshNoAccessToken);
    // A sign-in or sign-out happened while this refresh ran: its result is stale.
    if (refreshToken !== used) return accessToken;
    const rotated = stringField(record, "refresh_token");
    if (native && used !== COOKIE_CREDENTIAL && rotated && rotated !== used) {
      refreshToken = rotated;
      try {
        await native.keychain.store(environment, rotated);
      } catch (error) {
        notKept = messageOf(error);
        log(`refresh: could not store the rotated token in keychain[${environment}] — ${notKept}`);
      }
    }
    setAccess(accessRecordFrom(accessToken, record));
    return accessToken;
  }

  // In a browser every tab refreshes through the one cookie, and the service
  // rotates it on each use: tabs take turns, and a tab that waited uses the
  // token another tab just shared instead of refreshing again.
  function runRefreshAcrossTabs(): Promise<string> {
    if (!tabs || refreshToken !== COOKIE_CREDENTIAL) return runRefresh();
    const before = access;
    return tabs.lock(async () => {
      if (access !== before && usable()) return access!.accessToken;
      const token = await runRefresh();
      if (access) tabs.share({ accessToken: access.accessToken, expiresAt: access.expiresAt });
      return token;
    });
  }

  function refresh(): Promise<string> {
    if (!refreshInFlight) {
      const running = runRefreshAcrossTabs();
      refreshInFlight = running;
      const settle = () => {
        if (refreshInFlight === running) refreshInFlight = null;
      };
      running.then(settle, settle);
    }
    return refreshInFlight;
  }

  async function runRestore(): Promise<boolean> {
    if (browser) {
      if (browser.pathname() === REDIRECT_PATH) {
        try {
          await finishRedirect(browser);
          return true;
        } catch (error) {
          pendingSignInError = messageOf(error);
          return false;
        }
      }
      refreshToken = COOKIE_CREDENTIAL;
      try {
        await refresh();
        return true;
      } catch {
        if (refreshToken === COOKIE_CREDENTIAL && !usable()) refreshToken = null;
        return false;
      }
    }
    if (!native) return false;
    unreachable = false;
    const started = deps.now();
    let stored: string | null;
    try {
      stored = await native.keychain.read(environment);
    } catch (error) {
      log(`restore: keychain[${environment}] unreadable — ${messageOf(error)}`);
      return false;
    }
    log(`restore: keychain[${environment}] ${stored ? `${stored.length} chars` : "empty"} in ${deps.now() - started}ms`);
    if (!stored) return false;
    refreshToken = stored;
    try {
      await refresh();
      log(`restore: refreshed in ${deps.now() - started}ms, signed in`);
      return true;
    } catch (error) {
      // A rejected token is gone from memory; one still there was never
      // answered for (no network, the service down or failing): kept.
      unreachable = refreshToken === stored;
      log(`restore: refresh failed${unreachable ? " (token kept)" : ""} — ${messageOf(error)}`);
      return false;
    }
  }

  function restoreSession(): Promise<boolean> {
    if (!restoreInFlight) {
      const running = runRestore().catch(() => false);
      restoreInFlight = running;
      void running.then(() => {
        if (restoreInFlight === running) restoreInFlight = null;
      });
    }
    return restoreInFlight;
  }

  async function readAccessToken(): Promise<string | null> {
    if (usable()) return access!.accessToken;
    if (!refreshToken) {
      log("readAccessToken: nothing in memory, asking the keychain");
      if (!(await restoreSession())) {
        log("readAccessToken → null (the keychain has no usable credential either)");
        return null;
      }
    }
    if (usable()) return access!.accessToken;
    return refreshToken ? refresh() : null;
  }

  async function signIn(): Promise<void> {
    if (native) return signInThroughLoopback(native);
    if (browser) return signInThroughRedirect(browser);
    throw new Error("This page can sign in neither through the desktop host nor in a browser.");
  }

  async function signOut(): Promise<void> {
    if (browser && refreshToken === COOKIE_CREDENTIAL) {
      // The cookie is out of the page's reach: only the service can end it,
      // and a sign-out that leaves it would sign the writer in again on reload.
      const metadata = await readMetadata();
      if (!metadata.revocation_endpoint) {
        throw new Error("This service cannot end a browser session: it publishes no revocation endpoint.");
      }
      const reply = await postForm(metadata.revocation_endpoint, { client_id: clientId, token_type_hint: "refresh_token" });
      if (!reply.ok) throw new Error(`The sign-out failed (${reply.status}).`);
    }
    if (native) {
      // The keychain first: a clear that fails (a locked keyring not
      // unlocked) fails the sign-out and changes nothing, since the token
      // left there would sign the writer in again at the next start. A
      // session this run never managed to store ends in memory regardless.
      try {
        await native.keychain.clear(environment);
        log(`signOut: keychain[${environment}] cleared`);
      } catch (error) {
        if (notKept === null) throw error instanceof Error ? error : new Error(messageOf(error));
        log(`signOut: keychain[${environment}] not cleared (the session was in memory only) — ${messageOf(error)}`);
      }
      notKept = null;
    }
    refreshToken = null;
    setAccess(null);
  }

  async function readProfile(): Promise<Profile | null> {
    const token = await readAccessToken();
    if (!token) return null;
    const metadata = await readMetadata();
    if (!metadata.userinfo_endpoint) return null;
    const reply = await deps.fetch(metadata.userinfo_endpoint, {
      method: "GET",
      headers: { Authorization: `Bearer ${token}` },
    });
    if (!reply.ok) return null;
    const record = await jsonRecord(reply);
    const given = [record.given_name, record.family_name].filter((part): part is string => typeof part === "string");
    const name = stringField(record, "name") ?? given.join(" ").trim();
    const email = typeof record.email === "string" ? record.email : "";
    const picture = stringField(record, "picture") ?? null;
    return { name: name || email, email, picture };
  }

  return {
    signIn,
    restoreSession,
    readAccessToken,
    signOut,
    readProfile,
    currentAccessToken: () => access?.accessToken ?? null,
    takeSignInError: () => {
      const error = pendingSignInError;
      pendingSignInError = null;
      return error;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    serviceUnreachable: () => unreachable,
    keychainProblem: () => notKept,
  };
}
