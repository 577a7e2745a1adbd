// The desktop sign-in with no Secret Service on the bus: the browser step
// succeeds, the window opens the workspace for this run and says the sign-in
// will not be remembered and why; the next start asks to sign in again, and
// no file under HOME holds the token.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session, waitFor } from "../../lib/webdriver.mjs";
import { keychainGatedTests, signInThroughBrowser } from "../../lib/desktop-flow.mjs";

const host = process.env.PENWOLD_HOST;
const hostLog = path.join(process.env.XDG_STATE_HOME, "penwold", "Penwold.log");

let session;
after(async () => {
  await session?.end();
});

const gated = keychainGatedTests("desktop sign-in without a keyring", host);
const test = (name, body) => gated(name, { timeout: 120_000 }, body);

function screen() {
  return session.execute(`
    const button = document.querySelector(".penwold-signin-button");
    const notice = document.querySelector("[data-penwold-memory-only]");
    return {
      signIn: !!document.querySelector(".penwold-signin"),
      button: button ? { text: button.textContent, disabled: button.disabled } : null,
      splash: !!document.querySelector('[role="status"][aria-label="Opening Penwold"]'),
      workspace: !!document.querySelector(".penwold-workspace"),
      notice: notice ? notice.textContent : null,
      errors: [...document.querySelectorAll('.penwold-signin-error')].map((node) => node.textContent),
    };`);
}

async function launch() {
  await session?.end();
  session = await Session.start(host);
}

test("a sign-in without a keyring opens the workspace for this run and says why it will not last", async () => {
  await launch();
  await waitFor(async () => {
    const now = await screen();
    return now.signIn && now.button ? now : null;
  }, "the sign-in screen");
  await signInThroughBrowser(session);
  const landed = await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash && now.notice ? now : null;
  }, "the workspace with the notice");
  assert.equal(landed.signIn, false);
  assert.match(landed.notice, /You are signed in for this session only\./);
  assert.match(landed.notice, /no Secret Service is running on the session bus/);
  assert.match(landed.notice, /gnome-keyring package/);
  assert.match(readFileSync(hostLog, "utf8"), /session: signIn: keychain\[production\] refused the token, kept in memory for this run/);

  // The session works: the page's requests reach the service with it.
  const status = await session.executeAsync(
    `fetch("/api/v1/projects", { method: "POST", headers: { "Content-Type": "application/json" },
       body: JSON.stringify({ name: "Only For Now", kind: "fiction" }) })
      .then((reply) => done(reply.status), (error) => done(String(error)));`,
  );
  assert.ok(status === 200 || status === 201, `creating a project answered ${status}`);
});

test("the next start asks to sign in again and nothing under HOME kept the token", async () => {
  // The refresh token, as the service's data holds it, is not known here;
  // the host log names its length, and no file may hold a refresh_token.
  await launch();
  const relaunched = await waitFor(async () => {
    const now = await screen();
    return now.signIn && now.button ? now : null;
  }, "the sign-in screen on relaunch");
  assert.deepEqual(relaunched.errors, []);
  let found = "";
  try {
    found = execFileSync("grep", ["-rlI", "refresh_token", process.env.HOME], { encoding: "utf8" });
  } catch {
    found = "";
  }
  assert.equal(found.trim(), "", `files under HOME mention a refresh token: ${found}`);
});
