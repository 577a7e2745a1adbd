import { I18nProvider } from "@lingui/react";
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { WorkspaceRoot } from "../shell/WorkspaceRoot";
import { ApiError } from "../session/apiError";
import { MINIMUM_SPLASH_MS, SessionGate, SPLASH_EXIT_MS } from "../session/SessionGate";
import { lazyChunk } from "../session/lazyChunk";
import { deferred } from "../session/testSupport";
import type { WorkspacePayload, WorkspaceRootProps } from "../session/WorkspaceLoader";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const payload: WorkspacePayload = {
  projects: [
    { id: "p1", name: "The Long Winter" },
    { id: "p2", name: "Essays" },
  ],
  userSettings: null,
  announcements: [],
  ownerId: "u1",
};

interface GateOptions {
  restore?: () => Promise<boolean>;
  signIn?: () => Promise<void>;
  load?: () => Promise<WorkspacePayload>;
  clientId?: string;
  prepare?: () => void;
  renderRoot?: (props: WorkspaceRootProps) => ReactNode;
  unreachable?: () => boolean;
  keychainProblem?: () => string | null;
}

let container: HTMLDivElement;
let root: Root;
let lines: string[];
let installed: unknown[];

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  lines = [];
  installed = [];
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

const readAccessToken = async () => "token";

async function mount(options: GateOptions = {}) {
  const load = vi.fn(options.load ?? (async () => payload));
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <SessionGate
          session={{
            restoreSession: options.restore ?? (async () => true),
            signIn: options.signIn ?? (async () => undefined),
            readAccessToken,
            takeSignInError: () => null,
            ...(options.unreachable ? { serviceUnreachable: options.unreachable } : {}),
            ...(options.keychainProblem ? { keychainProblem: options.keychainProblem } : {}),
          }}
          serviceOrigin="http://127.0.0.1:5290"
          installTokenSource={(source) => installed.push(source)}
          loadWorkspace={load}
          clientId={options.clientId ?? "PenwoldDesktop01"}
          siteOrigin="https://penwold.test"
          log={(line) => lines.push(line)}
          {...(options.prepare ? { prepareWorkspace: options.prepare } : {})}
          renderRoot={options.renderRoot ?? ((props) => <WorkspaceRoot {...props} />)}
        />
      </I18nProvider>,
    );
  });
  return load;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const splash = () => container.querySelector<HTMLElement>('[role="status"][aria-label="Opening Penwold"]');
const splashState = () => (splash() ? (splash()!.dataset.leaving === "true" ? "leaving" : "shown") : "gone");
const signInButton = () =>
  [...container.querySelectorAll("button")].find((button) => /Sign in|Waiting…/.test(button.textContent ?? "")) ?? null;
const projectNames = () => [...container.querySelectorAll(".penwold-project-list li")].map((li) => li.textContent);

/** Where the splash stands just before and at each boundary after `start`. */
async function splashTimeline(start = 0) {
  const timeline: string[] = [];
  await advance(start + MINIMUM_SPLASH_MS - 1);
  timeline.push(splashState());
  await advance(1);
  timeline.push(splashState());
  await advance(SPLASH_EXIT_MS - 1);
  timeline.push(splashState());
  await advance(1);
  timeline.push(splashState());
  return timeline;
}

describe("the session gate", () => {
  it("keeps the splash 3,450 ms over a quickly restored session, then removes it over 240 ms", async () => {
    await mount();
    expect(projectNames()).toEqual(["The Long Winter", "Essays"]);
    expect(await splashTimeline()).toEqual(["shown", "leaving", "leaving", "gone"]);
    expect(projectNames()).toEqual(["The Long Winter", "Essays"]);
    expect(installed).toEqual([readAccessToken]);
    expect(lines.some((line) => /^workspace: loaded in \d+ms$/.test(line))).toBe(true);
  });

  it("waits for a slow workspace past the minimum time", async () => {
    const reply = deferred<WorkspacePayload>();
    await mount({ load: () => reply.promise });
    await advance(5_000);
    expect(splashState()).toBe("shown");
    reply.resolve(payload);
    await advance(0);
    expect(splashState()).toBe("leaving");
    await advance(SPLASH_EXIT_MS);
    expect(splashState()).toBe("gone");
  });

  it("shows the sign-in screen as soon as the keychain answers, with no splash", async () => {
    const keychain = deferred<boolean>();
    const load = await mount({ restore: () => keychain.promise });
    expect(splashState()).toBe("shown");
    expect(signInButton()).toBeNull();
    await advance(20);
    keychain.resolve(false);
    await advance(0);
    expect(signInButton()?.textContent).toBe("Sign in");
    expect(splashState()).toBe("gone");
    expect(container.textContent).toContain("Enter your writing room.");
    expect(load).not.toHaveBeenCalled();
  });

  it("plays the splash again from the start after signing in, covering the workspace while it loads", async () => {
    const signIn = deferred<void>();
    await mount({ restore: async () => false, signIn: () => signIn.promise });
    await advance(10_000);

    await act(async () => signInButton()!.click());
    expect(signInButton()!.textContent).toBe("Waiting…");
    expect(signInButton()!.disabled).toBe(true);

    await advance(30_000);
    signIn.resolve();
    await advance(0);
    expect(signInButton()).toBeNull();
    expect(projectNames()).toEqual(["The Long Winter", "Essays"]);
    expect(await splashTimeline()).toEqual(["shown", "leaving", "leaving", "gone"]);
  });

  it("shows a failed sign-in's message and lets the writer try again", async () => {
    let attempt = 0;
    await mount({
      restore: async () => false,
      signIn: async () => {
        attempt += 1;
        if (attempt === 1) throw new Error("The sign-in came back with the wrong state and was discarded.");
      },
    });
    await act(async () => signInButton()!.click());
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(
      "The sign-in came back with the wrong state and was discarded.",
    );
    expect(signInButton()!.disabled).toBe(false);
    await act(async () => signInButton()!.click());
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(splashState()).toBe("shown");
  });

  it("shows every text of the sign-in screen, and the terms and privacy links of the product site", async () => {
    await mount({ restore: async () => false });
    const text = container.textContent ?? "";
    for (const line of [
      "Penwold",
      "Write quietly.",
      "Enter your writing room.",
      "Sign in to keep your projects separate and your workspace where you left it.",
      "New to Penwold? The sign-in page lets you create an account too.",
      "Your password and your passkey are entered there — the workspace never sees them.",
      "Your projects are scoped to your account.",
      "AI providers still use your own keys.",
    ]) {
      expect(text).toContain(line);
    }
    const links = [...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]);
    expect(links).toEqual([
      ["Terms", "https://penwold.test/terms"],
      ["Privacy", "https://penwold.test/privacy"],
    ]);
    expect(text).not.toContain("This build has no OAuth client id");
  });

  it("cannot sign in without an OAuth client id and says so", async () => {
    await mount({ restore: async () => false, clientId: "" });
    expect(signInButton()!.disabled).toBe(true);
    expect(container.textContent).toContain("This build has no OAuth client id, so it cannot sign in.");
  });

  it("shows a failed load as status, em dash and message, leaves the splash at the minimum time, and retries", async () => {
    let calls = 0;
    const load = await mount({
      load: async () => {
        calls += 1;
        if (calls === 1) throw new ApiError(503, "The service is starting up.");
        return payload;
      },
    });
    expect(await splashTimeline()).toEqual(["shown", "leaving", "leaving", "gone"]);
    expect(container.querySelector(".penwold-load-error-text")?.textContent).toBe("503 — The service is starting up.");

    const tryAgain = [...container.querySelectorAll("button")].find((button) => button.textContent === "Try again")!;
    await act(async () => tryAgain.click());
    expect(load).toHaveBeenCalledTimes(2);
    expect(projectNames()).toEqual(["The Long Winter", "Essays"]);
    expect(splashState()).toBe("gone");
  });

  it.each([
    { body: '{"error":"The service is starting up."}', shown: "503 — The service is starting up." },
    { body: '{"message":"Down for maintenance"}', shown: "503 — Down for maintenance" },
    { body: '{"status":"unavailable"}', shown: "503 — The service is not available right now. Try again in a moment." },
    { body: '{"error":', shown: "503 — The service is not available right now. Try again in a moment." },
    { body: "Service Unavailable", shown: "503 — Service Unavailable" },
  ])("words a 503 with the body $body", async ({ body, shown }) => {
    await mount({ load: async () => Promise.reject(new ApiError(503, body)) });
    await advance(MINIMUM_SPLASH_MS + SPLASH_EXIT_MS);
    expect(container.querySelector(".penwold-load-error-text")?.textContent).toBe(shown);
  });

  it("counts a restore that fails as no session", async () => {
    await mount({ restore: async () => Promise.reject(new Error("keychain on fire")) });
    expect(signInButton()).not.toBeNull();
    expect(container.querySelector('[role="alert"]')).toBeNull();
  });

  it("starts the workspace's code while the restore is still running", async () => {
    const restore = deferred<boolean>();
    const prepare = vi.fn();
    const load = await mount({ restore: () => restore.promise, prepare });
    expect(prepare).toHaveBeenCalled();
    expect(load).not.toHaveBeenCalled();
    await act(async () => restore.resolve(true));
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("shows a workspace chunk that failed to load as an error with a retry that fetches it again", async () => {
    const importer = vi
      .fn<() => Promise<{ WorkspaceRoot: typeof WorkspaceRoot }>>()
      .mockRejectedValueOnce(new TypeError("Failed to fetch dynamically imported module: /assets/WorkspaceRoot.js"))
      .mockResolvedValue({ WorkspaceRoot });
    const chunk = lazyChunk(importer);
    await mount({
      load: async () => (await Promise.all([payload, chunk.load()]))[0],
      renderRoot: (props) => {
        const module = chunk.current();
        return module ? <module.WorkspaceRoot {...props} /> : null;
      },
    });
    await splashTimeline();
    expect(container.querySelector(".penwold-load-error-text")?.textContent).toBe(
      "Penwold could not load part of its interface (Failed to fetch dynamically imported module: /assets/WorkspaceRoot.js). " +
        "Check the connection, then try again.",
    );

    const tryAgain = [...container.querySelectorAll("button")].find((button) => button.textContent === "Try again")!;
    await act(async () => tryAgain.click());
    expect(importer).toHaveBeenCalledTimes(2);
    expect(projectNames()).toEqual(["The Long Winter", "Essays"]);
  });
});

describe("while the service cannot be reached", () => {
  const screen = () => container.querySelector("[data-penwold-unreachable]");
  const tryNow = () => [...container.querySelectorAll("button")].find((button) => button.textContent === "Try now")!;

  // The service answers from the given attempt on (0 is the first restore).
  function serviceBackAt(answersFrom: number) {
    const times: number[] = [];
    let attempts = 0;
    let down = true;
    const restore = async () => {
      times.push(Date.now());
      down = attempts < answersFrom;
      attempts += 1;
      return !down;
    };
    return { restore, unreachable: () => down, times };
  }

  it("says so instead of offering a sign-in, retries with a growing backoff and opens the workspace once it answers", async () => {
    const service = serviceBackAt(3);
    const load = await mount({ restore: service.restore, unreachable: service.unreachable });
    await advance(0);
    expect(screen()).not.toBeNull();
    expect(container.textContent).toContain("Penwold cannot reach its service.");
    expect(container.textContent).toContain("Nothing answered at 127.0.0.1:5290.");
    expect(container.textContent).toContain("Trying again in 2 s.");
    expect(signInButton()).toBeNull();
    expect(load).not.toHaveBeenCalled();

    for (const wait of [2_000, 4_000, 8_000]) await advance(wait);
    expect(service.times).toHaveLength(4);
    const gaps = service.times.slice(1).map((time, i) => time - service.times[i]!);
    expect(gaps).toEqual([2_000, 4_000, 8_000]);
    expect(screen()).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
    await advance(MINIMUM_SPLASH_MS + SPLASH_EXIT_MS);
    expect(projectNames()).toEqual(["The Long Winter", "Essays"]);
  });

  it("tries at once on Try now", async () => {
    const service = serviceBackAt(2);
    await mount({ restore: service.restore, unreachable: service.unreachable });
    await advance(2_000);
    expect(service.times).toHaveLength(2);
    expect(container.textContent).toContain("Trying again in 4 s.");
    service.times.length = 0;
    await act(async () => tryNow().click());
    await advance(0);
    expect(service.times).toHaveLength(1);
    expect(screen()).toBeNull();
  });

  it("falls back to the sign-in screen when the service answers and refuses the token", async () => {
    let calls = 0;
    await mount({ restore: async () => (calls++, false), unreachable: () => calls < 2 });
    await advance(2_000);
    expect(calls).toBe(2);
    expect(screen()).toBeNull();
    expect(signInButton()?.textContent).toBe("Sign in");
  });
});

describe("a session kept in memory only", () => {
  it("tells the writer why they will sign in again next time, and can be dismissed", async () => {
    const reason = "could not write to the keychain: no Secret Service is running on the session bus";
    await mount({ keychainProblem: () => reason });
    await advance(MINIMUM_SPLASH_MS + SPLASH_EXIT_MS);
    const notice = container.querySelector("[data-penwold-memory-only]");
    expect(notice?.textContent).toContain("You are signed in for this session only.");
    expect(notice?.textContent).toContain("you will have to sign in again the next time");
    expect(notice?.textContent).toContain(reason);
    expect(notice?.textContent).toContain("gnome-keyring package");
    await act(async () => [...notice!.querySelectorAll("button")][0]!.click());
    expect(container.querySelector("[data-penwold-memory-only]")).toBeNull();
  });

  it("names unlocking for a locked keyring, and stays away while the keychain holds the token", async () => {
    let problem: string | null = "could not write to the keychain: the keyring is locked, and it was not unlocked";
    await mount({ keychainProblem: () => problem });
    await advance(MINIMUM_SPLASH_MS + SPLASH_EXIT_MS);
    expect(container.textContent).toContain("Your keyring is locked.");
    act(() => root.unmount());
    root = createRoot(container);
    problem = null;
    await mount({ keychainProblem: () => problem });
    await advance(MINIMUM_SPLASH_MS + SPLASH_EXIT_MS);
    expect(container.querySelector("[data-penwold-memory-only]")).toBeNull();
  });
});
