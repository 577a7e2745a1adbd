import { beforeEach, describe, expect, it } from "vitest";
import {
  createSession,
  Messages,
  PENDING_SIGN_IN_KEY,
  type BrowserPage,
  type Session,
  type SharedAccess,
  type TabCoordination,
} from "./session";
import {
  AUTHORIZE,
  Clock,
  deferred,
  FakeKeychain,
  FakeLoopback,
  FakeServer,
  json,
  nativeDeps,
  ORIGIN,
  TOKEN,
} from "./testSupport";

const BASE64URL = /^[A-Za-z0-9_-]+$/;

let server: FakeServer;
let keychain: FakeKeychain;
let loopback: FakeLoopback;
let clock: Clock;
let lines: string[];
let session: Session;

beforeEach(() => {
  server = new FakeServer();
  keychain = new FakeKeychain();
  loopback = new FakeLoopback();
  clock = new Clock();
  lines = [];
  session = createSession(nativeDeps(server, keychain, loopback, clock, lines));
});

describe("signIn through the loopback listener", () => {
  it("sends the browser to the authorization endpoint with PKCE and exchanges the code", async () => {
    await session.signIn();

    const authorize = new URL(loopback.opened[0]!);
    expect(`${authorize.origin}${authorize.pathname}`).toBe(AUTHORIZE);
    expect([...authorize.searchParams.keys()]).toEqual([
      "response_type",
      "client_id",
      "redirect_uri",
      "scope",
      "state",
      "code_challenge",
      "code_challenge_method",
      "prompt",
    ]);
    const query = authorize.searchParams;
    expect(query.get("redirect_uri")).toBe("http://127.0.0.1:5280/callback");
    expect(query.get("scope")).toBe("openid profile email offline_access");
    expect(query.get("state")).toMatch(BASE64URL);
    expect(query.get("state")).toHaveLength(22);

    const [exchange] = server.grants("authorization_code");
    expect(exchange!.init.headers).toEqual({ "Content-Type": "application/x-www-form-urlencoded" });
    const verifier = exchange!.form.get("code_verifier")!;
    expect(verifier).toHaveLength(43);
    expect(verifier).toMatch(BASE64URL);
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier)));
    expect(query.get("code_challenge")).toBe(
      btoa(String.fromCharCode(...digest)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, ""),
    );
    expect(Object.fromEntries(exchange!.form)).toMatchObject({
      code: "the-code",
      redirect_uri: "http://127.0.0.1:5280/callback",
      client_id: "PenwoldDesktop01",
    });

    expect(keychain.items.get("production")).toBe("refresh-1");
    expect(await session.readAccessToken()).toBe("access-1");
    expect(server.grants("refresh_token")).toHaveLength(0);
  });

  it("logs token lengths, never tokens", async () => {
    server.token = (form) => server.issue(form, { expires_in: 1800, refresh_token: "r".repeat(57) });
    await session.signIn();
    expect(lines).toContain("session: signIn: stored 57 chars in keychain[production], access token valid 1800s");

    const fresh = createSession(nativeDeps(server, keychain, loopback, clock, lines));
    expect(await fresh.restoreSession()).toBe(true);
    const secrets = ["r".repeat(57), ...server.tokenCalls.map((_, i) => `access-${i + 1}`)];
    for (const line of lines) for (const secret of secrets) expect(line).not.toContain(secret);
    expect(lines.some((line) => /^session: restore: keychain\[production\] 57 chars in \d+ms$/.test(line))).toBe(true);
  });

  const failures: {
    name: string;
    arrange(): void;
    message: string;
  }[] = [
    {
      name: "an error with a description",
      arrange: () => (loopback.redirect = () => "error=access_denied&error_description=You%20said%20no."),
      message: "You said no.",
    },
    {
      name: "an error without a description",
      arrange: () => (loopback.redirect = () => "error=access_denied"),
      message: "The sign-in was refused (access_denied).",
    },
    {
      name: "a wrong state",
      arrange: () => (loopback.redirect = () => "state=someone-else&code=c"),
      message: Messages.wrongState,
    },
    {
      name: "no code",
      arrange: () => (loopback.redirect = (url) => `state=${url.searchParams.get("state")}`),
      message: Messages.noCode,
    },
    {
      name: "a refused exchange, its text cut to 200 characters",
      arrange: () => (server.token = () => new Response(`bad ${"x".repeat(400)}`, { status: 400 })),
      message: `The token exchange failed (400). bad ${"x".repeat(196)}`,
    },
    {
      name: "an exchange without an access token",
      arrange: () => (server.token = () => json({ refresh_token: "r" })),
      message: Messages.noAccessToken,
    },
    {
      name: "an exchange without a refresh token",
      arrange: () => (server.token = () => json({ access_token: "a", expires_in: 60 })),
      message: Messages.noRefreshToken,
    },
    {
      name: "no metadata",
      arrange: () => (server.metadata = () => new Response("", { status: 404 })),
      message: `${ORIGIN} does not publish an authorization server document (404).`,
    },
    {
      name: "metadata without endpoints",
      arrange: () => (server.metadata = () => json({ issuer: ORIGIN })),
      message: `${ORIGIN} published an authorization server document with no endpoints.`,
    },
    {
      name: "no free callback port (the host's text as it stands)",
      arrange: () => (loopback.beginError = "no callback port is free. Penwold needs one of [5280, 5281, 5282, 5283] ..."),
      message: "no callback port is free. Penwold needs one of [5280, 5281, 5282, 5283] ...",
    },
    {
      name: "a browser that cannot be opened",
      arrange: () => (loopback.openError = "no browser here"),
      message: "no browser here",
    },
  ];

  it.each(failures)("fails on $name with its message and stores nothing", async ({ arrange, message }) => {
    arrange();
    await expect(session.signIn()).rejects.toThrow(message);
    expect(keychain.writes).toEqual([]);
    expect(session.currentAccessToken()).toBeNull();
  });

  it("does not exchange a code that came back with the wrong state", async () => {
    loopback.redirect = () => "state=forged&code=stolen";
    await expect(session.signIn()).rejects.toThrow(Messages.wrongState);
    expect(server.tokenCalls).toEqual([]);
  });
});

describe("readAccessToken", () => {
  // Signed in with a token of the given lifetime, then the clock moves on.
  async function signedInWith(expiresIn: unknown, elapsedMs: number) {
    server.token = (form, call) =>
      call === 1 ? server.issue(form, expiresIn === undefined ? {} : { expires_in: expiresIn }) : server.issue(form);
    await session.signIn();
    clock.advance(elapsedMs);
    await session.readAccessToken();
    return server.grants("refresh_token").length;
  }

  it.each([
    { left: "59 s left", expiresIn: 120, elapsed: 61_000, refreshes: 1 },
    { left: "61 s left", expiresIn: 120, elapsed: 59_000, refreshes: 0 },
    { left: "no expires_in, 61 s before the hour", expiresIn: undefined, elapsed: 3_539_000, refreshes: 0 },
    { left: "no expires_in, 59 s before the hour", expiresIn: undefined, elapsed: 3_541_000, refreshes: 1 },
    // A lifetime that makes no sense is an expired token, never an hour.
    { left: "expires_in 0", expiresIn: 0, elapsed: 0, refreshes: 1 },
    { left: "expires_in -30", expiresIn: -30, elapsed: 0, refreshes: 1 },
    { left: "expires_in \"soon\"", expiresIn: "soon", elapsed: 0, refreshes: 1 },
    { left: "expires_in \"900\" as text, 61 s left", expiresIn: "900", elapsed: 839_000, refreshes: 0 },
  ])("with $left refreshes $refreshes time(s)", async ({ expiresIn, elapsed, refreshes }) => {
    expect(await signedInWith(expiresIn, elapsed)).toBe(refreshes);
  });

  it("shares one refresh among ten concurrent callers with an expired token", async () => {
    await session.signIn();
    clock.advance(3_600_000);
    const reply = deferred<Response>();
    server.token = () => reply.promise;
    const tokens = Array.from({ length: 10 }, () => session.readAccessToken());
    reply.resolve(json({ access_token: "access-new", expires_in: 3600 }));
    expect(await Promise.all(tokens)).toEqual(Array(10).fill("access-new"));
    expect(server.grants("refresh_token")).toHaveLength(1);
  });

  it("asks the keychain when nothing is in memory, and answers null when it is empty", async () => {
    expect(await session.readAccessToken()).toBeNull();
    expect(lines).toContain("session: readAccessToken: nothing in memory, asking the keychain");
    expect(lines).toContain("session: readAccessToken → null (the keychain has no usable credential either)");

    keychain.items.set("production", "stored-refresh");
    expect(await session.readAccessToken()).toMatch(/^access-/);
    expect(server.grants("refresh_token")[0]!.form.get("refresh_token")).toBe("stored-refresh");
  });
});

describe("refresh", () => {
  async function expire() {
    await session.signIn();
    clock.advance(3_600_000);
  }

  it("ends the session and clears the keychain when the service answers 400", async () => {
    await expire();
    server.token = () => json({ error: "invalid_grant" }, 400);
    await expect(session.readAccessToken()).rejects.toThrow(Messages.sessionEnded);
    expect(keychain.items.has("production")).toBe(false);
    expect(keychain.clears).toEqual(["production"]);

    const nextStart = createSession(nativeDeps(server, keychain, loopback, clock, lines));
    expect(await nextStart.restoreSession()).toBe(false);
  });

  it("keeps the session when the service fails with a 5xx or the network fails", async () => {
    await expire();
    server.token = () => new Response("", { status: 503 });
    await expect(session.readAccessToken()).rejects.toThrow("(503)");
    server.token = () => Promise.reject(new TypeError("connection refused"));
    await expect(session.readAccessToken()).rejects.toThrow("connection refused");
    expect(keychain.items.get("production")).toBe("refresh-1");
    server.token = (form) => server.issue(form);
    expect(await session.readAccessToken()).toMatch(/^access-/);
  });

  it.each([
    { reply: "the same refresh token", rotated: "refresh-1", writes: ["refresh-1"] },
    { reply: "a new refresh token", rotated: "refresh-2", writes: ["refresh-1", "refresh-2"] },
    { reply: "no refresh token", rotated: undefined, writes: ["refresh-1"] },
  ])("writes the keychain after $reply only when it changed", async ({ rotated, writes }) => {
    await expire();
    server.token = () => json({ access_token: "access-2", expires_in: 3600, ...(rotated ? { refresh_token: rotated } : {}) });
    expect(await session.readAccessToken()).toBe("access-2");
    expect(keychain.writes).toEqual(writes);
    clock.advance(3_600_000);
    server.token = (form) => server.issue(form);
    await session.readAccessToken();
    expect(server.grants("refresh_token")[1]!.form.get("refresh_token")).toBe(rotated ?? "refresh-1");
  });

  it("leaves a newer session alone when a slow refresh is refused after it", async () => {
    await expire();
    const slow = deferred<Response>();
    server.token = () => slow.promise;
    const stale = session.readAccessToken();
    await Promise.resolve();
    server.token = (form) => server.issue(form, { expires_in: 3600, refresh_token: "refresh-newer" });
    await session.signIn();
    slow.resolve(json({ error: "invalid_grant" }, 400));
    await expect(stale).rejects.toThrow(Messages.overtaken);
    expect(keychain.items.get("production")).toBe("refresh-newer");
    expect(keychain.clears).toEqual([]);
  });

  it("fails without an access token in the reply", async () => {
    await expire();
    server.token = () => json({ refresh_token: "refresh-1" });
    await expect(session.readAccessToken()).rejects.toThrow(Messages.refreshNoAccessToken);
  });
});

describe("restoreSession", () => {
  it.each([
    { name: "an empty keychain", arrange: () => undefined, restored: false, line: /^session: restore: keychain\[production\] empty in \d+ms$/ },
    {
      name: "a usable refresh token",
      arrange: () => keychain.items.set("production", "kept"),
      restored: true,
      line: /^session: restore: refreshed in \d+ms, signed in$/,
    },
    {
      name: "a refused refresh token",
      arrange: () => {
        keychain.items.set("production", "revoked");
        server.token = () => json({ error: "invalid_grant" }, 400);
      },
      restored: false,
      line: /^session: restore: refresh failed — Your session has ended\. Sign in again\.$/,
    },
    {
      name: "a keychain that fails",
      arrange: () => (keychain.failRead = "could not read the keychain: locked"),
      restored: false,
      line: /^session: restore: keychain\[production\] unreadable — could not read the keychain: locked$/,
    },
  ])("with $name answers $restored and never fails", async ({ arrange, restored, line }) => {
    arrange();
    expect(await session.restoreSession()).toBe(restored);
    expect(lines.some((written) => line.test(written))).toBe(true);
  });
});

describe("a keychain that will not keep the token", () => {
  const noKeyring = "could not write to the keychain: no Secret Service is running on the session bus";

  it("keeps a successful sign-in in memory for this run and says why", async () => {
    keychain.failStore = noKeyring;
    await session.signIn();
    expect(await session.readAccessToken()).toBe("access-1");
    expect(session.keychainProblem()).toBe(noKeyring);
    expect(keychain.items.size).toBe(0);
    // The session still refreshes from memory.
    clock.advance(3_600_000);
    expect(await session.readAccessToken()).toBe("access-2");
    expect(lines.join("\n")).not.toContain("refresh-1");
  });

  it("fails a sign-out whose clear fails and keeps the session whole", async () => {
    await session.signIn();
    keychain.failClear = "could not clear the keychain: the keyring is locked, and it was not unlocked";
    await expect(session.signOut()).rejects.toThrow("the keyring is locked");
    expect(keychain.items.get("production")).toBe("refresh-1");
    expect(await session.readAccessToken()).toBe("access-1");

    keychain.failClear = null;
    await session.signOut();
    expect(keychain.items.size).toBe(0);
    expect(await session.readAccessToken()).toBeNull();
  });

  it("ends a memory-only session even when there is no keychain to clear", async () => {
    keychain.failStore = noKeyring;
    keychain.failClear = "could not clear the keychain: no Secret Service is running on the session bus";
    await session.signIn();
    await session.signOut();
    expect(await session.readAccessToken()).toBeNull();
    expect(session.keychainProblem()).toBeNull();
  });
});

describe("restoring while the service cannot be reached", () => {
  it.each([
    {
      name: "nothing answers",
      down: () => {
        throw new TypeError("http://127.0.0.1:5290 cannot be reached: nothing answered.");
      },
    },
    { name: "the token endpoint fails with 503", down: () => json({ error: "unavailable" }, 503) },
  ])("keeps the stored token when $name, and restores once it answers", async ({ down }) => {
    keychain.items.set("production", "kept");
    const up = server.token;
    server.token = down;
    expect(await session.restoreSession()).toBe(false);
    expect(session.serviceUnreachable()).toBe(true);
    expect(keychain.items.get("production")).toBe("kept");
    expect(keychain.clears).toEqual([]);

    server.token = up;
    expect(await session.restoreSession()).toBe(true);
    expect(session.serviceUnreachable()).toBe(false);
  });

  it("is not unreachable when the service refuses the token or none is stored", async () => {
    expect(await session.restoreSession()).toBe(false);
    expect(session.serviceUnreachable()).toBe(false);
    keychain.items.set("production", "revoked");
    server.token = () => json({ error: "invalid_grant" }, 400);
    expect(await session.restoreSession()).toBe(false);
    expect(session.serviceUnreachable()).toBe(false);
  });
});

describe("the metadata read", () => {
  it("is shared by concurrent callers and forgotten after a failure", async () => {
    let answer = new Response("", { status: 502 });
    server.metadata = () => answer;
    await expect(session.signIn()).rejects.toThrow("(502)");
    answer = json({ authorization_endpoint: AUTHORIZE, token_endpoint: TOKEN });
    server.metadata = () => answer.clone();
    await Promise.all([session.signIn(), session.signIn()]);
    const reads = server.requests.filter((url) => url.endsWith("/.well-known/oauth-authorization-server"));
    expect(reads).toHaveLength(2);
  });
});

describe("sign out and the profile", () => {
  it("signs out from memory and the keychain", async () => {
    await session.signIn();
    await session.signOut();
    expect(keychain.items.size).toBe(0);
    expect(session.currentAccessToken()).toBeNull();
    expect(await session.readAccessToken()).toBeNull();
  });

  it.each([
    { info: { name: "Ada Lovelace", email: "ada@x.test", picture: "https://p/a.png" }, profile: { name: "Ada Lovelace", email: "ada@x.test", picture: "https://p/a.png" } },
    { info: { given_name: "Ada", family_name: "Lovelace", email: "ada@x.test", picture: "" }, profile: { name: "Ada Lovelace", email: "ada@x.test", picture: null } },
    { info: { given_name: "Ada", family_name: 7 }, profile: { name: "Ada", email: "", picture: null } },
    { info: { email: "ada@x.test" }, profile: { name: "ada@x.test", email: "ada@x.test", picture: null } },
  ])("reads the profile from $info", async ({ info, profile }) => {
    server.userinfo = (authorization) => (authorization === "Bearer access-1" ? json(info) : json({}, 401));
    await session.signIn();
    expect(await session.readProfile()).toEqual(profile);
  });

  it("has no profile when signed out or refused", async () => {
    expect(await session.readProfile()).toBeNull();
    await session.signIn();
    server.userinfo = () => json({}, 401);
    expect(await session.readProfile()).toBeNull();
  });
});

describe("signIn in a plain browser", () => {
  const PAGE = "https://app.test";
  let address: { path: string; search: string; navigatedTo: string | null };
  let storage: Map<string, string>;
  let browserSession: Session;

  beforeEach(() => {
    address = { path: "/", search: "", navigatedTo: null };
    storage = new Map();
    const page: BrowserPage = {
      origin: PAGE,
      pathname: () => address.path,
      search: () => address.search,
      navigate: (url) => (address.navigatedTo = url),
      replace: (path) => {
        address.path = path;
        address.search = "";
      },
      storage: {
        getItem: (key) => storage.get(key) ?? null,
        setItem: (key, value) => void storage.set(key, value),
        removeItem: (key) => void storage.delete(key),
      },
    };
    server.token = (form) => json({ access_token: `web-${form.get("grant_type")}`, expires_in: 3600, refresh_token: "leaked?" });
    browserSession = createSession({
      environment: "production",
      clientId: "PenwoldWebApp001",
      origin: ORIGIN,
      fetch: server.fetch,
      now: clock.now,
      log: (line) => lines.push(line),
      browser: page,
    });
  });

  async function leaveForTheServer() {
    void browserSession.signIn();
    await turnsUntil(() => address.navigatedTo !== null);
    const url = new URL(address.navigatedTo!);
    return url;
  }

  // A few microtask turns, enough for the sign-in to reach the navigation.
  async function turnsUntil(done: () => boolean) {
    for (let i = 0; i < 50 && !done(); i++) await new Promise((resolve) => setTimeout(resolve, 0));
  }

  it("redirects with the web client and finishes on /callback with the cookie", async () => {
    const url = await leaveForTheServer();
    expect(url.searchParams.get("client_id")).toBe("PenwoldWebApp001");
    expect(url.searchParams.get("redirect_uri")).toBe(`${PAGE}/callback`);
    const pending = JSON.parse(storage.get(PENDING_SIGN_IN_KEY)!) as { state: string; verifier: string };
    expect(pending.state).toBe(url.searchParams.get("state"));

    address.path = "/callback";
    address.search = `?state=${pending.state}&code=web-code`;
    expect(await browserSession.restoreSession()).toBe(true);

    const [exchange] = server.grants("authorization_code");
    expect(exchange!.init.credentials).toBe("same-origin");
    expect(exchange!.form.get("code_verifier")).toBe(pending.verifier);
    expect(exchange!.form.get("redirect_uri")).toBe(`${PAGE}/callback`);
    expect(storage.size).toBe(0);
    expect(address.path).toBe("/");
    expect(await browserSession.readAccessToken()).toBe("web-authorization_code");

    clock.advance(3_600_000);
    expect(await browserSession.readAccessToken()).toBe("web-refresh_token");
    const [refresh] = server.grants("refresh_token");
    expect(refresh!.form.has("refresh_token")).toBe(false);
    expect(refresh!.init.credentials).toBe("same-origin");
    expect(keychain.writes).toEqual([]);
  });

  it("discards a callback with the wrong state and says so on the sign-in screen", async () => {
    await leaveForTheServer();
    address.path = "/callback";
    address.search = "?state=forged&code=web-code";
    expect(await browserSession.restoreSession()).toBe(false);
    expect(browserSession.takeSignInError()).toBe(Messages.wrongState);
    expect(browserSession.takeSignInError()).toBeNull();
    expect(server.tokenCalls).toEqual([]);
    expect(storage.size).toBe(0);
  });

  it("restores from the cookie on a plain load, and is signed out when the service refuses", async () => {
    expect(await browserSession.restoreSession()).toBe(true);
    server.token = () => json({ error: "invalid_grant" }, 400);
    const later = createSession({
      environment: "production",
      clientId: "PenwoldWebApp001",
      origin: ORIGIN,
      fetch: server.fetch,
      now: clock.now,
      log: () => undefined,
      browser: { origin: PAGE, pathname: () => "/", search: () => "", navigate: () => undefined, replace: () => undefined, storage: sessionStorage },
    });
    expect(await later.restoreSession()).toBe(false);
    expect(await later.readAccessToken()).toBeNull();
  });
});

describe("signing out in a plain browser", () => {
  const REVOKE = `${ORIGIN}/oauth/revoke`;

  async function signedInOnTheWeb(metadata: Record<string, unknown>) {
    const revocations: RequestInit[] = [];
    server.metadata = () => json({ authorization_endpoint: AUTHORIZE, token_endpoint: TOKEN, ...metadata });
    server.token = () => json({ access_token: "web-a", expires_in: 3600 });
    const web = createSession({
      environment: "production",
      clientId: "PenwoldWebApp001",
      origin: ORIGIN,
      fetch: async (input, init) => {
        if (String(input) !== REVOKE) return server.fetch(input, init);
        revocations.push(init ?? {});
        return new Response(null, { status: 200 });
      },
      now: clock.now,
      log: () => undefined,
      browser: { origin: ORIGIN, pathname: () => "/", search: () => "", navigate: () => undefined, replace: () => undefined, storage: sessionStorage },
    });
    expect(await web.restoreSession()).toBe(true);
    return { web, revocations };
  }

  it("asks the service to end the cookie's session", async () => {
    const { web, revocations } = await signedInOnTheWeb({ revocation_endpoint: REVOKE });
    await web.signOut();
    expect(revocations.map((init) => init.credentials)).toEqual(["same-origin"]);
    expect(web.currentAccessToken()).toBeNull();
  });

  it("refuses to pretend when the service cannot end the session", async () => {
    const { web } = await signedInOnTheWeb({});
    await expect(web.signOut()).rejects.toThrow("publishes no revocation endpoint");
    expect(web.currentAccessToken()).toBe("web-a");
  });
});

describe("tabs of one browser sharing the refresh cookie", () => {
  // The browser's side of several tabs: one lock for all, and a channel
  // that hands each message to every tab but the sender.
  function browserWithTabs() {
    let queue: Promise<unknown> = Promise.resolve();
    const listeners: Array<{ tab: number; listener: (access: SharedAccess) => void }> = [];
    return (tab: number): TabCoordination => ({
      lock: <T,>(run: () => Promise<T>) => {
        const result = queue.then(run);
        queue = result.catch(() => undefined);
        return result;
      },
      share: (access) => {
        for (const other of listeners) if (other.tab !== tab) other.listener(access);
      },
      listen: (listener) => void listeners.push({ tab, listener }),
    });
  }

  function tab(tabs: TabCoordination | undefined) {
    return createSession({
      environment: "production",
      clientId: "PenwoldWebApp001",
      origin: ORIGIN,
      fetch: server.fetch,
      now: clock.now,
      log: () => undefined,
      browser: { origin: ORIGIN, pathname: () => "/", search: () => "", navigate: () => undefined, replace: () => undefined, storage: sessionStorage, tabs },
    });
  }

  it("two tabs loading together make one refresh and share its access token", async () => {
    const release = deferred<void>();
    server.token = async (form) => {
      await release.promise;
      return server.issue(form);
    };
    const tabsOf = browserWithTabs();
    const first = tab(tabsOf(1));
    const second = tab(tabsOf(2));
    const restored = Promise.all([first.restoreSession(), second.restoreSession()]);
    release.resolve();
    expect(await restored).toEqual([true, true]);
    expect(server.tokenCalls).toHaveLength(1);
    expect(second.currentAccessToken()).toBe(first.currentAccessToken());
    expect(await second.readAccessToken()).toBe(first.currentAccessToken());
    expect(server.tokenCalls).toHaveLength(1);
  });

  it("a tab refreshes for itself when no other tab has a token to share", async () => {
    const tabsOf = browserWithTabs();
    const first = tab(tabsOf(1));
    expect(await first.restoreSession()).toBe(true);
    clock.advance(3_600_000);
    const second = tab(tabsOf(2));
    expect(await second.restoreSession()).toBe(true);
    expect(server.tokenCalls).toHaveLength(2);
    // The first tab's token had expired; it takes the newer one it was handed.
    expect(first.currentAccessToken()).toBe(second.currentAccessToken());
  });
});
