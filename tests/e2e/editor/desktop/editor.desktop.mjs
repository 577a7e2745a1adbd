// The document editor in the shipped desktop window under WebKitWebDriver: a
// new writer types a chapter with real key presses, the autosave reaches the
// service, and a relaunch of the program shows the same text.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session, waitFor } from "../../lib/webdriver.mjs";
import { createFirstDocument, keychainGatedTests, shot as saveShot, untilState } from "../../lib/desktop-flow.mjs";
import { FORMATTED_FIRST_SCRIPT } from "../../lib/formatted-first.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
let session;

after(async () => {
  await session?.end();
});

const test = keychainGatedTests("editor desktop", host);
const shot = (name) => saveShot(session, "editor-desktop", name);
const click = (selector) => session.click(selector);
/** Real key presses into an element (the text is sent as WebDriver key input). */
const typeInto = (selector, text) => session.type(selector, text);

function state() {
  return session.execute(`
    const editor = document.querySelector(".penwold-editor");
    return {
      workspace: !!document.querySelector(".penwold-workspace") && !document.querySelector('[aria-label="Opening Penwold"]'),
      status: document.querySelector(".penwold-status-text")?.textContent ?? null,
      statuses: window.__penwoldStatuses ?? [],
      editor: editor ? editor.innerText.replace(/\\n+/g, "\\n").trim() : null,
      documentId: document.querySelector(".penwold-editor-pane")?.dataset.documentId ?? null,
    };`);
}

const until = (what, predicate) => untilState(state, what, predicate);

/** Records every text the status line shows from now on. */
function watchStatuses() {
  return session.execute(`
    const seen = [];
    window.__penwoldStatuses = seen;
    new MutationObserver(() => {
      const text = document.querySelector(".penwold-status-text")?.textContent ?? "";
      if (seen[seen.length - 1] !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

/** Presses a page button by its text (buttons whose markup belongs to other parts of the page). */
function pressButton(text) {
  return session.execute(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [text],
  );
}

const CHAPTER = "The keeper climbed the stairs at dusk. The lamp was cold.";
let opened;

test("a writer types a chapter in the window and the autosave keeps it", { timeout: 180_000 }, async () => {
  session = await Session.start(host);
  await session.execute(FORMATTED_FIRST_SCRIPT);
  await click(".penwold-signin-button");
  writeFileSync(path.join(dir, "go"), "create");
  await until("the workspace", (now) => now.workspace);

  await waitFor(() => pressButton("Start a project"), "the start-project button");
  await typeInto(".penwold-new-project input", "Harbour Lights");
  await click(".penwold-new-project button[type=submit]");
  await until("the new project", (now) => now.status === "Created project");
  await createFirstDocument(session, until);

  await watchStatuses();
  await click(".penwold-editor");
  await typeInto(".penwold-editor", CHAPTER);
  opened = await until(
    "the autosave",
    (now) => now.editor === CHAPTER && now.statuses.includes("Saving document...") && ["Saved document", "Autosaved version"].includes(now.status),
  );
  await shot("typed");
});

test("a relaunch of the program shows the saved text", { timeout: 120_000 }, async () => {
  assert.ok(opened, "the chapter was typed and saved");
  await session.end();
  session = await Session.start(host);
  await until("the restored workspace", (now) => now.workspace);
  // The stored selection opens the document again; else it is picked from the list.
  const first = await waitFor(async () => {
    const now = await state();
    if (now.editor !== null) return now;
    await session.execute(`document.querySelector('[data-document-id="' + arguments[0] + '"]')?.click();`, [opened.documentId]);
    return null;
  }, "the document in the editor");
  assert.equal(first.documentId, opened.documentId);
  const again = await until("the saved text", (now) => now.editor === CHAPTER);
  assert.equal(again.editor, CHAPTER);
  await shot("relaunched");
});
