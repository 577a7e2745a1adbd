// What the desktop flows that sign a writer in share: the check that the host
// offers its keychain commands (a host built without them cannot run such a
// flow yet, and the suite says so instead of failing on every step), the first
// document of a new project, and the screenshots kept when PENWOLD_E2E_SHOTS
// names a folder.
import { mkdirSync, writeFileSync } from "node:fs";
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
