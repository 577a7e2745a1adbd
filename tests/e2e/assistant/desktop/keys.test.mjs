// The assistant's keys in the shipped host under WebKitWebDriver with a real
// GNOME Keyring: a key entered in "Artificial intelligence" is one keyring
// item labelled for the writer, is back after a restart, stays out of the
// page's storage and the host's log, and is not offered to another account.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session, waitFor } from "../../lib/webdriver.mjs";
import { keychainGatedTests, shot } from "../../lib/desktop-flow.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
const hostLog = path.join(process.env.XDG_STATE_HOME, "penwold", "Penwold.log");
const KEY = "AIza-desktop-e2e-key-5521";
const AI_KEY_SERVICE = "com.halvorine.penwold.desktop.ai-key";

let session;
after(async () => {
  await session?.end();
});

const gated = keychainGatedTests("assistant keys desktop", host);
const test = (name, body) => gated(name, { timeout: 120_000 }, body);

function screen() {
  return session.execute(`
    const dialog = document.querySelector('.penwold-ai-settings[role="dialog"]');
    return {
      signIn: !!document.querySelector(".penwold-signin"),
      button: !!document.querySelector(".penwold-signin-button"),
      splash: !!document.querySelector('[role="status"][aria-label="Opening Penwold"]'),
      workspace: !!document.querySelector(".penwold-workspace"),
      dialog: !!dialog,
      geminiInUse: !!document.querySelector("[data-row='provider-gemini'] [title='In use']"),
      field: document.querySelector("[data-row='provider-gemini'] input")?.value ?? null,
    };`);
}

/** Every item of the keyring under the assistant's service, as secret-tool prints it. */
function keyringItems() {
  try {
    return execFileSync("secret-tool", ["search", "--all", "--unlock", "service", AI_KEY_SERVICE], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch {
    return "";
  }
}

const openerLog = () => (existsSync(path.join(dir, "opener.log")) ? readFileSync(path.join(dir, "opener.log"), "utf8") : "");

async function launch() {
  await session?.end();
  session = await Session.start(host);
}

async function signIn(go) {
  await waitFor(async () => {
    const now = await screen();
    return now.signIn && now.button ? now : null;
  }, "the sign-in screen");
  const opened = openerLog().split("\n").filter((line) => line.startsWith("opened")).length;
  await session.click(".penwold-signin-button");
  await waitFor(() => openerLog().split("\n").filter((line) => line.startsWith("opened")).length > opened || null, "the browser to be opened");
  writeFileSync(path.join(dir, "go"), go);
  await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash ? now : null;
  }, "the workspace");
}

async function openSettings() {
  const collapse = await session.execute(`return !!document.querySelector("button[aria-label='Collapse Editorial Desk']");`);
  if (collapse) await session.click("button[aria-label='Collapse Editorial Desk']");
  await session.click("button[aria-label='AI API keys']");
  await waitFor(async () => (await screen()).dialog || null, "the Artificial intelligence dialog");
  await session.click("[data-row='provider-gemini'] button");
  await session.element("[data-row='provider-gemini'] input");
}

test("a key entered in the settings is one labelled keyring item, kept out of storage and the log", async () => {
  await launch();
  await signIn("create");
  await openSettings();
  await session.type("[data-row='provider-gemini'] input", KEY);
  await waitFor(async () => (await screen()).geminiInUse || null, "the key to be in use");
  await shot(session, "assistant-keys", "01-entered");
  const items = await waitFor(() => (keyringItems().includes(KEY) ? keyringItems() : null), "the key in the keyring");
  assert.match(items, /label = Penwold AI key: Google Gemini \(account [^)]+\)/);
  assert.equal(items.split("secret = ").length - 1, 1, "one keyring item for the one key");
  const stored = await session.execute("return JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });");
  assert.ok(!stored.includes(KEY), "the key is in the page's storage");
  assert.ok(!readFileSync(hostLog, "utf8").includes(KEY), "the key is in the host's log");
});

test("after a restart the key is read back from the keyring", async () => {
  await launch();
  await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash ? now : null;
  }, "the restored workspace");
  await openSettings();
  const now = await waitFor(async () => {
    const state = await screen();
    return state.geminiInUse ? state : null;
  }, "the key to be in use again");
  assert.equal(now.field, KEY);
});

test("another account on the same computer does not get the key", async () => {
  await session.execute(`document.querySelector('.penwold-ai-settings[role="dialog"] button.penwold-button-primary')?.click(); return true;`);
  await session.click("button.penwold-avatar");
  await session.click(".penwold-account-menu button.penwold-menu-item");
  await waitFor(async () => (await screen()).signIn || null, "the sign-in screen after signing out");
  await signIn(`create other-${Date.now()}@example.test`);
  await openSettings();
  await shot(session, "assistant-keys", "02-other-account");
  const now = await screen();
  assert.equal(now.geminiInUse, false);
  assert.equal(now.field, "");
  // The first account's item is still in the keyring, for when it comes back.
  assert.ok(keyringItems().includes(KEY));
});
