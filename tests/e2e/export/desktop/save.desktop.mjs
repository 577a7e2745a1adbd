// The export's save step in the shipped host under WebKitWebDriver: a signed
// in writer downloads the HTML export from the Export menu, the save
// panel opens in the Downloads folder with the proposed name, Enter saves,
// and the file is on disk, whole.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session } from "../../lib/webdriver.mjs";
import { keychainGatedTests, shot as saveShot, untilState } from "../../lib/desktop-flow.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
const home = process.env.HOME;
const downloads = path.join(home, "Downloads");
let session;

// GLib finds the Downloads folder in user-dirs.dirs (read when the host starts).
const config = process.env.XDG_CONFIG_HOME ?? path.join(home, ".config");
mkdirSync(config, { recursive: true });
mkdirSync(downloads, { recursive: true });
writeFileSync(path.join(config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');

after(async () => {
  await session?.end();
});

const test = keychainGatedTests("export desktop", host);
const shot = (name) => saveShot(session, "export", name);

function state() {
  return session.execute(`
    return {
      workspace: !!document.querySelector(".penwold-workspace") && !document.querySelector('[aria-label="Opening Penwold"]'),
      status: document.querySelector(".penwold-status-text")?.textContent ?? null,
      exports: window.__penwoldExports ?? null,
      dialog: document.querySelector(".penwold-export-dialog h2")?.textContent ?? null,
    };`);
}
const until = (what, predicate) => untilState(state, what, predicate);

/** Clicks the button whose text or label is `name`, in the page. */
function press(name) {
  return session.execute(
    `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0] || (b.getAttribute("aria-label") ?? "").startsWith(arguments[0]));
     b.click(); return !!b;`,
    [name],
  );
}

/** The visible windows of the display, with their names. */
function windows() {
  let ids = [];
  try {
    ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "."]).toString().trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
  return ids.map((id) => {
    let name = "";
    try {
      name = execFileSync("xdotool", ["getwindowname", id]).toString().trim();
    } catch {}
    return { id, name };
  });
}

async function waitFor(what, probe, ms = 20_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

test("an HTML export is saved through the save panel into Downloads", { timeout: 180_000 }, async () => {
  session = await Session.start(host);
  await session.click(".penwold-signin-button");
  writeFileSync(path.join(dir, "go"), "create");
  await until("the workspace", (now) => now.workspace && now.exports === "installed");

  await session.click(".penwold-start-project");
  await session.type(".penwold-new-project input", "Harbour Lights", { clear: true });
  await session.type(".penwold-new-project textarea", "A keeper and a lamp.", { clear: true });
  await session.click(".penwold-new-project button[type=submit]");
  await until("the new project", (now) => now.status === "Created project");

  const before = new Set(windows().map((w) => w.id));
  await press("Export");
  await press("HTML...");
  await until("the HTML dialog", (now) => now.dialog === "HTML");
  await shot("01-dialog");
  await press("Download");

  // The save panel: a window that was not there before.
  const panel = await waitFor("the save panel", () => windows().find((w) => !before.has(w.id)));
  await shot("02-panel");
  execFileSync("xdotool", ["windowfocus", "--sync", panel.id]);
  execFileSync("xdotool", ["key", "--window", panel.id, "Return"]);

  const files = await waitFor("the saved file", () => {
    const found = execFileSync("ls", [downloads]).toString().trim().split("\n").filter(Boolean);
    return found.length > 0 ? found : null;
  });
  assert.deepEqual(files, ["Harbour Lights.html"]);
  const saved = path.join(downloads, "Harbour Lights.html");
  assert.ok(existsSync(saved));
  const html = readFileSync(saved, "utf8");
  assert.match(html, /^<!DOCTYPE html>/);
  assert.match(html, /<title>Harbour Lights<\/title>[\s\S]*<\/html>\n$/);
  await until("the dialog closed", (now) => now.dialog === null);
  const log = readFileSync(path.join(process.env.XDG_STATE_HOME, "penwold", "Penwold.log"), "utf8");
  assert.match(log, /\[export\] saved .*Downloads\/Harbour Lights\.html/);
});
