// The desktop window while its service is down. A writer types for a minute
// with the service killed: every word is kept in the window's device store,
// and when the service is back the chapter reaches it with the final text.
// Then 200 chapters queued on the device start replaying and the window is
// killed (SIGKILL) in the middle: started again, the replay finishes with
// every chapter on the service exactly once, checked against its rows.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { once } from "node:events";
import path from "node:path";
import { after } from "node:test";
import { Session, portAnswers, waitFor } from "../../lib/webdriver.mjs";
import { createFirstDocument, keychainGatedTests, shot as saveShot, untilState } from "../../lib/desktop-flow.mjs";
import { FORMATTED_FIRST_SCRIPT } from "../../lib/formatted-first.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
const SERVICE_PORT = 5290;
const OUTAGE_MS = Number(process.env.PENWOLD_E2E_OUTAGE_SECONDS ?? 60) * 1000;
const database = path.join(dir, "data", "penwold.sqlite3");
let session;
let service;

after(async () => {
  await session?.end().catch(() => undefined);
  if (service && service.exitCode === null) {
    service.kill("SIGTERM");
    await once(service, "exit");
  }
});

const test = keychainGatedTests("offline desktop", host);
const shot = (name) => saveShot(session, "offline-desktop", name);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function state() {
  return session.execute(`
    const editor = document.querySelector(".penwold-editor");
    return {
      workspace: !!document.querySelector(".penwold-workspace") && !document.querySelector('[aria-label="Opening Penwold"]'),
      status: document.querySelector(".penwold-status-text")?.textContent ?? null,
      editor: editor ? editor.innerText.replace(/\\n+/g, "\\n").trim() : null,
      documentId: document.querySelector(".penwold-editor-pane")?.dataset.documentId ?? null,
      pill: !!document.querySelector(".penwold-device-pill"),
    };`);
}
const until = (what, predicate) => untilState(state, what, predicate);

/** The process id of whatever listens on 127.0.0.1:port. */
function listenerPid(port) {
  const line = execFileSync("ss", ["-Hltnp", `sport = :${port}`], { encoding: "utf8" });
  const match = /pid=(\d+)/.exec(line);
  assert.ok(match, `nothing listens on ${port}: ${line}`);
  return Number(match[1]);
}

async function stopService() {
  process.kill(listenerPid(SERVICE_PORT), "SIGKILL");
  await waitFor(async () => !(await portAnswers(SERVICE_PORT)), "the service to stop");
}

async function startService() {
  service = spawn(path.join(process.env.BUILD_DIR, "bin", "penwold-service"), ["--listen", `127.0.0.1:${SERVICE_PORT}`, "--data", path.join(dir, "data")], {
    env: { ...process.env, PENWOLD_SERVICE_PASSWORD_HASHING: "minimal" },
    stdio: "ignore",
  });
  await waitFor(() => portAnswers(SERVICE_PORT), "the service to answer again");
}

/** Rows of the service's database, read straight from its file. */
function rows(sql) {
  return execFileSync("sqlite3", ["-readonly", database, sql], { encoding: "utf8" }).trim();
}

async function typeAtEnd(text) {
  await session.execute(`
    const editor = document.querySelector(".penwold-editor");
    editor.focus();
    const range = document.createRange();
    range.selectNodeContents(editor);
    range.collapse(false);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);`);
  await session.type(".penwold-editor", text);
}

/** The parked text of a document in the window's device store, or null. */
function parkedText(documentId) {
  return session.executeAsync(
    `const request = indexedDB.open("penwold-offline");
     request.onerror = () => done(null);
     request.onsuccess = () => {
       const db = request.result;
       const read = db.transaction("pendingSaves").objectStore("pendingSaves").get(arguments[0]);
       read.onsuccess = () => { db.close(); done(read.result ? read.result.contentText : null); };
       read.onerror = () => { db.close(); done(null); };
     };`,
    [documentId],
  );
}

let opened;

test("a minute of typing with the service killed is kept on the device and reaches the service once it is back", { timeout: OUTAGE_MS + 240_000 }, async () => {
  session = await Session.start(host);
  await session.execute(FORMATTED_FIRST_SCRIPT);
  await session.click(".penwold-signin-button");
  writeFileSync(path.join(dir, "go"), "create");
  await until("the workspace", (now) => now.workspace);
  await waitFor(() => session.execute(`const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Start a project"); b?.click(); return !!b;`), "the start-project button");
  await session.type(".penwold-new-project input", "The Night Train");
  await session.click(".penwold-new-project button[type=submit]");
  await until("the new project", (now) => now.status === "Created project");
  opened = await createFirstDocument(session, until);
  await session.click(".penwold-editor");
  await typeAtEnd("Departure.");
  await waitFor(async () => rows(`SELECT content_text FROM documents WHERE id = '${opened.documentId}'`) === "Departure." || null, "the first words on the service");

  await stopService();
  const started = Date.now();
  let typed = "Departure.";
  for (let i = 1; Date.now() - started < OUTAGE_MS; i += 1) {
    const words = ` Mile ${i}.`;
    await typeAtEnd(words);
    typed += words;
    await pause(1000);
  }
  assert.equal((await state()).editor, typed);
  // Past the autosave: the last words too are parked on the device.
  await waitFor(async () => (await parkedText(opened.documentId)) === typed || null, "every word in the device store");
  // The pill reads the device store every 4 s.
  await waitFor(async () => (await state()).pill || null, "the pill saying the text is on this device");
  await shot("parked");

  await startService();
  await waitFor(async () => (await state()).pill === false || null, "the parked text sent", 900);
  assert.equal(rows(`SELECT content_text FROM documents WHERE id = '${opened.documentId}'`), typed);
  assert.equal(await parkedText(opened.documentId), null);
});

test("a window killed in the middle of replaying 200 queued chapters finishes the replay at the next start: 0 lost, 0 twice", { timeout: 240_000 }, async () => {
  assert.ok(opened, "a document is open");
  const projectId = rows(`SELECT project_id FROM documents WHERE id = '${opened.documentId}'`);
  const ownerId = await session.execute(`return document.querySelector(".penwold-workspace")?.dataset.owner ?? null;`);
  assert.ok(projectId && ownerId);
  await session.executeAsync(
    `const [projectId, ownerId] = arguments;
     const request = indexedDB.open("penwold-offline");
     request.onsuccess = () => {
       const db = request.result;
       const tx = db.transaction("treeOps", "readwrite");
       for (let i = 0; i < 200; i += 1) {
         tx.objectStore("treeOps").add({ kind: "createDocument", localId: "local:" + crypto.randomUUID(), projectId, parentId: null, title: "Replayed " + i, at: new Date().toISOString(), accountId: ownerId });
       }
       tx.oncomplete = () => { db.close(); done(true); };
     };`,
    [projectId, ownerId],
  );
  const count = () => Number(rows(`SELECT count(*) FROM documents WHERE project_id = '${projectId}' AND title LIKE 'Replayed %'`));
  // The replay starts on focus; the window dies once part of it has reached the service.
  await session.execute(`window.dispatchEvent(new Event("focus"));`);
  await waitFor(async () => count() >= 20 || null, "the replay under way", 600);
  process.kill(listenerPid(session.pagePort), "SIGKILL");
  const atKill = count();
  await session.end().catch(() => undefined);
  session = undefined;
  assert.ok(atKill < 200, `the window died in the middle of the replay (${atKill} sent)`);
  console.log(`the window was killed with ${atKill} of 200 chapters on the service`);

  session = await Session.start(host);
  await until("the workspace again", (now) => now.workspace);
  await waitFor(async () => count() >= 200 || null, "the replay finished", 900);
  await waitFor(async () => (await state()).pill === false || null, "nothing left on the device", 600);
  const titles = rows(`SELECT title FROM documents WHERE project_id = '${projectId}' AND title LIKE 'Replayed %' AND deleted_at IS NULL`).split("\n");
  assert.equal(titles.length, 200, `${titles.length} replayed chapters on the service`);
  assert.equal(new Set(titles).size, 200, "no chapter twice");
});
