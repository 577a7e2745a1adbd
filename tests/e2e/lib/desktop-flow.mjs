// What the desktop flows that sign a writer in share: the check that the host
// offers its keychain commands (a host built without them cannot run such a
// flow yet, and the suite says so instead of failing on every step), the
// browser step through the test opener, the token as the keychain holds it,
// the first document of a new project, and the screenshots kept when
// PENWOLD_E2E_SHOTS names a folder.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, test as nodeTest } from "node:test";
import { Session, waitFor } from "./webdriver.mjs";

export const KEYCHAIN_COMMANDS = ["store_refresh_token", "read_refresh_token", "clear_refresh_token"];

/**
 * Registers a `before` hook that launches the host once and asks for the
 * keychain commands, and answers a `test(name, options, body)` that skips
 * every test when one is missing.
 */
export function keychainGatedTests(suite, host = process.env.PENWOLD_HOST) {
  let missing = null;
  before(async () => {
    const probe = await Session.start(host);
    try {
      const absent = [];
      for (const command of KEYCHAIN_COMMANDS) {
        // Wrong arguments on purpose: a known command refuses them before it
        // runs, an unknown one is refused by name.
        const reply = await probe.invoke(command, { instance: 7, token: 7 });
        if (typeof reply.err === "string" && reply.err.includes("unknown command")) absent.push(command);
      }
      if (absent.length > 0) {
        missing = `the host does not offer ${absent.join(", ")} yet`;
        console.log(`${suite} tests skipped: ${missing}`);
      }
    } finally {
      await probe.end();
    }
  });
  return function test(name, options, body) {
    nodeTest(name, options, async (t) => {
      if (missing) {
        t.skip(missing);
        return;
      }
      await body(t);
    });
  };
}

/** Saves the session's window as `PREFIX-NAME.png` in PENWOLD_E2E_SHOTS, when set. */
export async function shot(session, prefix, name) {
  const shots = process.env.PENWOLD_E2E_SHOTS;
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  writeFileSync(path.join(shots, `${prefix}-${name}.png`), await session.screenshot());
}

/** Waits until `read()` answers a state that satisfies `predicate`; a timeout tells the last state seen. */
export async function untilState(read, what, predicate) {
  let last = null;
  try {
    return await waitFor(async () => {
      last = await read();
      return predicate(last) ? last : null;
    }, what);
  } catch (error) {
    throw new Error(`${error.message}; the window last showed ${JSON.stringify(last)}`, { cause: error });
  }
}

/** What the test opener (the window's "system browser") has written so far. */
export function openerLog(dir = process.env.PENWOLD_E2E_DIR) {
  const file = path.join(dir, "opener.log");
  return existsSync(file) ? readFileSync(file, "utf8") : "";
}

/** The refresh token the host keeps in the keychain for the default service, or "". */
export function keychainToken() {
  try {
    return execFileSync("secret-tool", ["lookup", "service", "com.halvorine.penwold.desktop", "account", "production"], {
      encoding: "utf8",
    });
  } catch {
    return "";
  }
}

/**
 * Presses "Sign in" in the window, waits for the browser to be opened on the
 * authorization address, and tells the opener how to answer there: "create"
 * signs up a new writer, "sign-in" signs the last one in again. Answers the
 * address the browser was sent to.
 */
export async function signInThroughBrowser(session, answer = "create", dir = process.env.PENWOLD_E2E_DIR) {
  await session.click(".penwold-signin-button");
  const opened = await waitFor(() => /opened (\S+)/.exec(openerLog(dir))?.[1], "the browser to be opened");
  writeFileSync(path.join(dir, "go"), answer);
  return opened;
}

/**
 * On a project just created (it opens on its Brief tab, the brief in the
 * editor), presses Create document and answers the state once the new
 * document is in the editor. `until(what, predicate)` reads states with
 * `editor` (its text, null without one) and `documentId` (the editor pane's).
 * The brief's editor is there first and is replaced, so an editor alone is
 * not the new document: one that takes a click or keys now may be gone a
 * moment later.
 */
export async function createFirstDocument(session, until) {
  const brief = await until("the new project's brief in the editor", (now) => now.editor !== null && Boolean(now.documentId));
  await session.click('[aria-label="Create document"]');
  return until("the new document in the editor", (now) => now.editor !== null && Boolean(now.documentId) && now.documentId !== brief.documentId);
}
