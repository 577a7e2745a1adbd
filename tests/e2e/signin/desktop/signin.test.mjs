// The desktop sign-in end to end: the shipped host under WebKitWebDriver,
// the service on its default origin, a real GNOME Keyring, and a test
// program as the system browser that signs in as a new writer would.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session, waitFor } from "../../lib/webdriver.mjs";
import { keychainGatedTests, keychainToken, openerLog } from "../../lib/desktop-flow.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
const hostLog = path.join(process.env.XDG_STATE_HOME, "penwold", "Penwold.log");

let session;
after(async () => {
  await session?.end();
});

const gated = keychainGatedTests("desktop sign-in", host);
const test = (name, body) => gated(name, { timeout: 120_000 }, body);

// What the window shows, read in one go.
function screen() {
  return session.execute(`
    const button = document.querySelector(".penwold-signin-button");
    return {
      signIn: !!document.querySelector(".penwold-signin"),
      button: button ? { text: button.textContent, disabled: button.disabled } : null,
      splash: !!document.querySelector('[role="status"][aria-label="Opening Penwold"]'),
      workspace: !!document.querySelector(".penwold-workspace"),
      projects: [...document.querySelectorAll(".penwold-project-list li")].map((li) => li.textContent),
      errors: [...document.querySelectorAll('[role="alert"]')].map((node) => node.textContent),
    };`);
}

const click = (selector) => session.click(selector);

async function launch() {
  await session?.end();
  session = await Session.start(host);
}

test("a new writer signs in through the browser and lands in the workspace", async () => {
  await launch();
  const first = await waitFor(async () => {
    const now = await screen();
    return now.signIn && now.button ? now : null;
  }, "the sign-in screen");
  assert.deepEqual(first.button, { text: "Sign in", disabled: false });
  assert.equal(first.splash, false);

  await click(".penwold-signin-button");
  const waiting = await waitFor(async () => {
    const now = await screen();
    return now.button?.text === "Waiting…" ? now : null;
  }, "the button to wait");
  assert.equal(waiting.button.disabled, true);
  const opened = await waitFor(() => /opened (\S+)/.exec(openerLog())?.[1], "the browser to be opened");
  const authorize = new URL(opened);
  assert.equal(authorize.searchParams.get("client_id"), "PenwoldDesktop01");
  assert.match(authorize.searchParams.get("redirect_uri"), /^http:\/\/127\.0\.0\.1:528[0-3]\/callback$/);
  assert.equal(authorize.searchParams.get("prompt"), "login");

  writeFileSync(path.join(dir, "go"), "create");
  await waitFor(async () => (await screen()).splash || null, "the splash to play again");
  const landed = await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash ? now : null;
  }, "the workspace");
  assert.equal(landed.signIn, false);
  assert.deepEqual(landed.projects, []);
  // The service asked the writer before it gave the app on this computer a code.
  assert.match(openerLog(), /consent asked\n[\s\S]*delivered 200/);

  const token = keychainToken();
  assert.ok(token.length >= 20, "the refresh token is in the keychain");
  const logText = readFileSync(hostLog, "utf8");
  assert.match(logText, new RegExp(`session: signIn: stored ${token.length} chars in keychain\\[production\\]`));
  assert.ok(!logText.includes(token), "the host log holds the refresh token");

  // Projects made through the page's own fetch go out through the request router.
  for (const name of ["The Salt Road", "Winter Letters"]) {
    const status = await session.executeAsync(
      `fetch("/api/v1/projects", { method: "POST", headers: { "Content-Type": "application/json" },
         body: JSON.stringify({ name: arguments[0], kind: "fiction" }) })
        .then((reply) => done(reply.status), (error) => done(String(error)));`,
      [name],
    );
    assert.ok(status === 200 || status === 201, `creating ${name} answered ${status}`);
  }
});

test("quitting and relaunching restores the session from the keychain", async () => {
  await launch();
  const restored = await waitFor(async () => {
    const now = await screen();
    assert.equal(now.signIn, false, "the sign-in screen showed on relaunch");
    return now.workspace && !now.splash ? now : null;
  }, "the restored workspace");
  assert.deepEqual(restored.projects, ["The Salt Road", "Winter Letters"]);
});

test("after signing out, a relaunch shows the sign-in screen", async () => {
  // Sign out lives in the account menu.
  await click("button.penwold-avatar");
  await click(".penwold-account-menu button.penwold-menu-item");
  await waitFor(async () => (await screen()).signIn || null, "the sign-in screen after signing out");
  assert.equal(keychainToken(), "");

  await launch();
  const relaunched = await waitFor(async () => {
    const now = await screen();
    return now.signIn && now.button ? now : null;
  }, "the sign-in screen on relaunch");
  assert.deepEqual(relaunched.errors, []);
});

test("signing in again with the existing account works", async () => {
  await click(".penwold-signin-button");
  await waitFor(async () => (await screen()).button?.text === "Waiting…", "the button to wait");
  writeFileSync(path.join(dir, "go"), "sign-in");
  const landed = await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash ? now : null;
  }, "the workspace");
  assert.deepEqual(landed.projects, ["The Salt Road", "Winter Letters"]);
});
