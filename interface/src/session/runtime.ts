// The session and the request function of this page, wired to the host when
// it is present and to the browser otherwise.

import { settings } from "../config/settings";
import { Commands } from "../native/commands";
import { invoke, isNativeMode } from "../native/host";
import { createHostFetch } from "../native/hostFetch";
import { hostInfo, hostWarn } from "../native/log";
import { createRequest, type RequestTransport, type TokenSource } from "./request";
import { createSession, type Keychain, type Session, type SessionDeps, type SharedAccess, type TabCoordination } from "./session";

let hostFetchInstance: typeof fetch | null = null;

/** The fetch over the host's HTTP client (inside the host only). */
export function hostFetch(): typeof fetch {
  hostFetchInstance ??= createHostFetch();
  return hostFetchInstance;
}

const keychain: Keychain = {
  read: (instance) => invoke<string | null>(Commands.readRefreshToken, { instance }),
  store: (instance, token) => invoke<void>(Commands.storeRefreshToken, { instance, token }),
  clear: (instance) => invoke<void>(Commands.clearRefreshToken, { instance }),
};

/** Opens a URL in the system browser (inside the host). */
export function openInBrowser(url: string): Promise<void> {
  return invoke<void>(Commands.openUrl, { url });
}

const REFRESH_LOCK = "penwold.session.refresh";
const SESSION_CHANNEL = "penwold.session";

/** The Web Locks API and a BroadcastChannel, where the browser has them. */
function browserTabs(): TabCoordination | undefined {
  const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
  const channel = typeof BroadcastChannel === "function" ? new BroadcastChannel(SESSION_CHANNEL) : undefined;
  if (!locks && !channel) return undefined;
  return {
    lock: (run) => (locks ? locks.request(REFRESH_LOCK, run) : run()),
    share: (access) => channel?.postMessage({ type: "access", ...access }),
    listen: (listener) => {
      if (!channel) return;
      channel.onmessage = (event: MessageEvent) => {
        const data = event.data as Partial<SharedAccess> & { type?: string };
        if (data?.type === "access" && typeof data.accessToken === "string" && typeof data.expiresAt === "number")
          listener({ accessToken: data.accessToken, expiresAt: data.expiresAt });
      };
    },
  };
}

function depsForThisPage(): SessionDeps {
  const config = settings();
  const now = () => Date.now();
  if (isNativeMode()) {
    return {
      environment: config.environment,
      clientId: config.oauthClientId,
      origin: config.serviceOrigin,
      fetch: (input, init) => hostFetch()(input, init),
      now,
      log: hostInfo,
      native: {
        keychain,
        signIn: {
          begin: () => invoke<number>(Commands.beginSignIn),
          wait: () => invoke<string>(Commands.awaitSignIn),
          openUrl: openInBrowser,
        },
      },
    };
  }
  return {
    environment: config.environment,
    clientId: config.webClientId,
    origin: window.location.origin,
    fetch: (input, init) => window.fetch(input, init),
    now,
    log: () => undefined,
    browser: {
      origin: window.location.origin,
      pathname: () => window.location.pathname,
      search: () => window.location.search,
      navigate: (url) => window.location.assign(url),
      replace: (path) => window.history.replaceState(null, "", path),
      storage: window.sessionStorage,
      tabs: browserTabs(),
    },
  };
}

let pageSession: Session | null = null;

/** The session of this page. */
export function session(): Session {
  pageSession ??= createSession(depsForThisPage());
  return pageSession;
}

/** The OAuth client this page signs in with ("" when the build has none). */
export function signInClientId(): string {
  return isNativeMode() ? settings().oauthClientId : settings().webClientId;
}

let tokenSource: TokenSource = async () => null;

/** Installs the token source of the service client (the workspace loader does, on mount). */
export function setTokenSource(source: TokenSource): void {
  tokenSource = source;
}

function transport(): RequestTransport {
  if (isNativeMode()) return { fetch: hostFetch(), origin: settings().serviceOrigin, warn: hostWarn, now: Date.now };
  return { fetch: (input, init) => window.fetch(input, init), origin: "", now: Date.now };
}

/** The request function of the service client. */
export const request = createRequest(() => tokenSource(), transport);
