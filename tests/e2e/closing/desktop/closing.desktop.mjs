// The desktop window closed or quit straight after typing, under
// WebKitWebDriver with the test host (whose test commands press the close
// button and choose menu items as the writer would): the text is there at the
// next start; with the service gone, the words are kept on the device, the
// window closes without asking, and the next start sends them.
// Edit › Undo and Redo share the editor's history with Ctrl+Z.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session, portAnswers, waitFor } from "../../lib/webdriver.mjs";
import { createFirstDocument, keychainGatedTests, shot as saveShot, untilState } from "../../lib/desktop-flow.mjs";
import { FORMATTED_FIRST_SCRIPT } from "../../lib/formatted-first.mjs";

const host = path.join(path.dirname(process.env.PENWOLD_HOST), "penwold-test-host");
const dir = process.env.PENWOLD_E2E_DIR;
const SERVICE_PORT = 5290;
let session;
let restarted;

after(async () => {
  await session?.end();
  if (restarted && restarted.exitCode === null) {
    restarted.kill("SIGTERM");
    await once(restarted, "exit");
  }
});

const test = keychainGatedTests("closing desktop", host);
const shot = (name) => saveShot(session, "closing-desktop", name);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The WebDriver key code of Control.
const CTRL = "\uE009";

function state() {
  return session.execute(`
    const editor = document.querySelector(".penwold-editor");
    return {
      workspace: !!document.querySelector(".penwold-workspace") && !document.querySelector('[aria-label="Opening Penwold"]'),
      status: document.querySelector(".penwold-status-text")?.textContent ?? null,
      editor: editor ? editor.innerText.replace(/\\n+/g, "\\n").trim() : null,
      documentId: document.querySelector(".penwold-editor-pane")?.dataset.documentId ?? null,
    };`);
}

const until = (what, predicate) => untilState(state, what, predicate);
const menu = (identifier) => session.invoke("test_activate_menu_item", { identifier });

function pressButton(text) {
  return session.execute(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [text],
  );
}

/** Types at the end of the open document with real key presses; answers when the keys were sent. */
async function typeAtEnd(text) {
  await session.click(".penwold-editor");
  await session.execute(`
    const editor = document.querySelector(".penwold-editor");
    editor.focus();
    const range = document.createRange();
    range.selectNodeContents(editor);
    range.collapse(false);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);`);
  await pause(100);
  await session.type(".penwold-editor", text);
  return Date.now();
}

/** Ctrl+Z as pressed on the keyboard. */
function pressCtrlZ() {
  return session.command("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: CTRL },
          { type: "keyDown", value: "z" },
          { type: "keyUp", value: "z" },
          { type: "keyUp", value: CTRL },
        ],
      },
    ],
  });
}

/** Waits until the host process has let its page port go: the window is gone. */
async function untilGone(what) {
  await waitFor(async () => !(await portAnswers(session.pagePort)), what);
  await session.end();
}

/** Starts the program again and answers the open document's text. */
async function relaunch(documentId) {
  session = await Session.start(host);
  await until("the restored workspace", (now) => now.workspace);
  await waitFor(async () => {
    const now = await state();
    if (now.editor !== null && now.documentId === documentId) return now;
    await session.execute(`document.querySelector('[data-document-id="' + arguments[0] + '"]')?.click();`, [documentId]);
    return null;
  }, "the document in the editor");
}

// The autosave waits 2 s after the last key; a close well inside that is one
// that only the flush on the way out can save.
const WELL_BEFORE_AUTOSAVE_MS = 1500;
let opened = null;
let expected = "";

test("a new writer opens a document", { timeout: 180_000 }, async () => {
  session = await Session.start(host);
  await session.execute(FORMATTED_FIRST_SCRIPT);
  await session.click(".penwold-signin-button");
  writeFileSync(path.join(dir, "go"), "create");
  await until("the workspace", (now) => now.workspace);
  await waitFor(() => pressButton("Start a project"), "the start-project button");
  await session.type(".penwold-new-project input", "Lighthouse Diaries");
  await session.click(".penwold-new-project button[type=submit]");
  await until("the new project", (now) => now.status === "Created project");
  opened = await createFirstDocument(session, until);
});

const closes = [
  ["the close button", () => session.invoke("test_close_window"), "The gulls came early."],
  ["Quit", () => menu("Quit Penwold"), " The boat did not."],
];
for (const [name, close, words] of closes) {
  test(`words typed just before ${name} are there at the next start`, { timeout: 120_000 }, async () => {
    assert.ok(opened, "a document is open");
    const typed = await typeAtEnd(words);
    const before = await state();
    assert.equal(before.editor, (expected + words).trim(), "the words are in the editor");
    await close();
    assert.ok(Date.now() - typed < WELL_BEFORE_AUTOSAVE_MS, "the window was asked to close before the autosave");
    await untilGone(`the window to close after ${name}`);
    expected += words;
    await relaunch(opened.documentId);
    const now = await until("the typed words", (s) => s.editor === expected.trim());
    assert.equal(now.editor, expected.trim());
  });
}

// Runs in the window the two cases above leave behind.
test("Edit › Undo and Redo walk the same history as Ctrl+Z", { timeout: 120_000 }, async () => {
  const base = (await state()).editor;
  // Each pause lets the history record the step.
  await typeAtEnd(" Alpha");
  await pause(900);
  await typeAtEnd(" Beta");
  await pause(900);
  const steps = [
    ["Undo", `${base} Alpha`],
    ["Undo", base],
    ["Redo", `${base} Alpha`],
  ];
  for (const [item, text] of steps) {
    assert.deepEqual(await menu(item), { ok: true });
    await until(`the text after menu ${item}`, (now) => now.editor === text);
  }
  // The key undoes what the menu redid, instead of bringing back an older text.
  await pressCtrlZ();
  const now = await until("the text after Ctrl+Z", (s) => s.editor === base);
  assert.equal(now.editor, base);
});

/** The process id of whatever listens on 127.0.0.1:port (the suite's service). */
function listenerPid(port) {
  const line = execFileSync("ss", ["-Hltnp", `sport = :${port}`], { encoding: "utf8" });
  const match = /pid=(\d+)/.exec(line);
  assert.ok(match, `nothing of ours listens on ${port}: ${line}`);
  return Number(match[1]);
}

// Last: the service goes away while words wait, and comes back for the next start.
test("with the service stopped, Quit keeps unsent words on the device and closes without asking; the next start sends them", { timeout: 180_000 }, async () => {
  // Let the undo test's text settle first, so what is unsent is only what follows.
  assert.deepEqual(await session.executeAsync("window.__penwoldFlushBeforeClose().then(done);"), { unsent: false });
  process.kill(listenerPid(SERVICE_PORT), "SIGTERM");
  await waitFor(async () => !(await portAnswers(SERVICE_PORT)), "the service to stop");
  await typeAtEnd(" Nobody heard.");
  const typed = (await state()).editor;
  assert.equal(typed.endsWith("Nobody heard."), true, typed);
  // The words are parked on the device before the window goes: nothing to ask.
  assert.deepEqual(await session.executeAsync("window.__penwoldFlushBeforeClose().then(done);"), { unsent: false });
  assert.deepEqual(await menu("Quit Penwold"), { ok: true });
  await untilGone("the window to close with the words kept on the device");

  restarted = spawn(path.join(process.env.BUILD_DIR, "bin", "penwold-service"), ["--listen", `127.0.0.1:${SERVICE_PORT}`, "--data", path.join(dir, "data")], {
    env: { ...process.env, PENWOLD_SERVICE_PASSWORD_HASHING: "minimal" },
    stdio: "ignore",
  });
  await waitFor(() => portAnswers(SERVICE_PORT), "the service to answer again");
  await relaunch(opened.documentId);
  await until("the parked words", (now) => now.editor === typed);
  await waitFor(async () => (await session.execute(`return !document.querySelector(".penwold-device-pill");`)) === true, "the parked words sent");
  await shot("parked-sent");
  // A start after that shows the service's copy, with the words.
  await session.end();
  await relaunch(opened.documentId);
  const now = await until("the words from the service", (s) => s.editor === typed);
  assert.equal(now.editor, typed);
});
