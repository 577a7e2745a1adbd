// A writer keeps working while the service cannot be reached: the words typed
// and a chapter made meanwhile stay on the device across a reload, the top bar
// says "Saved on this device", and once the service answers again everything
// arrives, once, and the pill goes away. Then a page closed in the middle of
// replaying 200 queued chapters finishes the replay when it opens again.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const shots = process.env.PENWOLD_E2E_SHOTS;
let browser;
let context;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `offline-${name}.png`) });
}

const editorOf = () => page.locator(".penwold-editor");
const documents = () => page.getByRole("region", { name: "Documents" });
const pill = () => page.getByRole("status").filter({ hasText: "Saved on this device" });
const editorText = () => editorOf().evaluate((element) => element.innerText.replace(/\n+/g, "\n").trim());
const waitForStatus = (text) =>
  page.waitForFunction((want) => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent === want, text);

async function open(id) {
  await documents().locator(`[data-document-id="${id}"]`).first().click();
  await page.waitForFunction((want) => document.querySelector(".penwold-editor-pane")?.getAttribute("data-document-id") === want, id);
  await editorOf().waitFor();
}

async function typeAtEnd(text) {
  await editorOf().locator("p").last().click();
  await page.waitForFunction(() => document.activeElement?.closest(".penwold-editor") !== null);
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

// The service cut off for every change: the page itself and reads (the
// workspace, the documents' bodies) still load, so the page can be reloaded
// while every save and tree change fails as a dropped connection does.
const reads = (request) => request.method() === "GET" || (request.method() === "POST" && request.url().endsWith("/api/v1/documents/content"));
const cutWrites = (route) => (reads(route.request()) ? route.continue() : route.abort("internetdisconnected"));

before(async () => {
  browser = await launch();
  context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  page = await context.newPage();
  page.setDefaultTimeout(15_000);
  await signUpNewWriter(page, origin, { name: "Train Writer", email: newEmail("offline") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Night Train");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await waitForStatus("Created project");
  await page.getByRole("button", { name: "The Night Train" }).first().click();
});

after(async () => {
  await browser?.close();
});

test("words and a chapter made offline survive a reload and reach the service once when it answers again", async () => {
  await documents().getByRole("button", { name: "Create document" }).click();
  await waitForStatus("Created document");
  const documentId = await documents().locator(".penwold-doc-row.is-current").getAttribute("data-document-id");
  assert.ok(documentId);
  await page.waitForFunction((want) => document.querySelector(".penwold-editor-pane")?.getAttribute("data-document-id") === want, documentId);
  await typeAtEnd("The lid came down at Crewe.");
  await waitForStatus("Saved document").catch(() => undefined);
  await page.waitForTimeout(2_500);
  assert.equal(await pill().count(), 0, "nothing waits on the device while the service answers");

  await page.route("**/api/v1/**", cutWrites);
  await typeAtEnd(" Rain on the glass.");
  // Past the autosave's 2 s: the save fails and the text is parked on the device.
  await pill().waitFor();
  assert.equal(await pill().getAttribute("title"), "Penwold keeps writing to this device and sends it up when the connection is back.");
  await documents().getByRole("button", { name: "Create document" }).click();
  await waitForStatus("Created document");
  const localId = await documents().locator(".penwold-doc-row.is-current").getAttribute("data-document-id");
  assert.match(localId ?? "", /^local:/, "the chapter made offline has a local id");
  await shot("parked");

  // The window reloads with the service still cut off: nothing is lost.
  await page.reload();
  await documents().locator(`[data-document-id="${localId}"]`).waitFor();
  await open(documentId);
  assert.equal(await editorText(), "The lid came down at Crewe. Rain on the glass.");
  await pill().waitFor();

  // The service answers again: count the texts and chapters that reach it.
  const arrived = { texts: 0, creates: 0 };
  page.on("request", (request) => {
    if (request.method() === "PUT" && request.url().endsWith(`/documents/${documentId}/content`) && (request.postData() ?? "").includes("Rain on the glass.")) arrived.texts += 1;
    if (request.method() === "POST" && /\/projects\/[^/]+\/documents$/.test(request.url())) arrived.creates += 1;
  });
  await page.unroute("**/api/v1/**", cutWrites);
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await pill().waitFor({ state: "detached", timeout: 30_000 });
  await documents().locator(`[data-document-id="${localId}"]`).waitFor({ state: "detached" });
  // A little longer: no second send follows the first.
  await page.waitForTimeout(3_000);
  assert.deepEqual(arrived, { texts: 1, creates: 1 });
  const journal = await page.evaluate(() => window.penwoldOffline?.() ?? []);
  assert.ok(journal.some((entry) => entry.event === "flush" && entry.detail.sent === 1), JSON.stringify(journal));

  // From the service's copy: the text, and exactly two chapters.
  await page.reload();
  await documents().locator(`[data-document-id="${documentId}"]`).waitFor();
  await open(documentId);
  assert.equal(await editorText(), "The lid came down at Crewe. Rain on the glass.");
  assert.equal(await documents().locator(".penwold-doc-row[data-document-id]").count(), 2);
  assert.equal(await documents().locator('.penwold-doc-row[data-document-id^="local:"]').count(), 0);
  assert.equal(await pill().count(), 0);
});

test("a page closed in the middle of replaying 200 queued chapters finishes the replay when opened again: none lost, none twice", async () => {
  let token;
  const ownerId = await page.locator(".penwold-workspace").getAttribute("data-owner");
  const tokenSeen = new Promise((resolve) => {
    const watch = (request) => {
      const header = request.headers().authorization;
      if (header?.startsWith("Bearer ")) {
        token = header.slice("Bearer ".length);
        page.off("request", watch);
        resolve();
      }
    };
    page.on("request", watch);
  });
  await page.reload();
  await tokenSeen;
  const serviceRows = () =>
    page.evaluate(async (bearer) => {
      const reply = await fetch("/api/v1/workspace?lean=1", { headers: { Authorization: `Bearer ${bearer}` } });
      const { projects } = await reply.json();
      const project = projects.find((p) => p.name === "The Night Train");
      return { projectId: project.id, titles: project.documents.map((d) => d.title) };
    }, token);
  const { projectId } = await serviceRows();

  // 200 chapters made offline, queued on the device under this writer.
  await page.evaluate(
    async ({ projectId, ownerId }) => {
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open("penwold-offline");
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const tx = db.transaction("treeOps", "readwrite");
      for (let i = 0; i < 200; i += 1) {
        tx.objectStore("treeOps").add({ kind: "createDocument", localId: `local:${crypto.randomUUID()}`, projectId, parentId: null, title: `Replayed ${i}`, at: new Date().toISOString(), accountId: ownerId });
      }
      await new Promise((resolve) => (tx.oncomplete = resolve));
      db.close();
    },
    { projectId, ownerId },
  );

  // The service answers each create a little late, so the replay is still running when the page goes.
  let creates = 0;
  const slow = async (route) => {
    if (route.request().method() === "POST" && /\/projects\/[^/]+\/documents$/.test(route.request().url())) {
      creates += 1;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    await route.continue().catch(() => undefined);
  };
  await context.route("**/api/v1/**", slow);
  await page.reload();
  while (creates < 60) await new Promise((resolve) => setTimeout(resolve, 20));
  await page.close({ runBeforeUnload: false });
  const sentBeforeClose = creates;

  page = await context.newPage();
  page.setDefaultTimeout(30_000);
  await page.goto(origin);
  await documents().waitFor();
  await pill().waitFor({ state: "detached", timeout: 60_000 });
  await context.unroute("**/api/v1/**", slow);
  // The pill may be gone before the last creates have landed: wait for the replay to settle.
  const replayedNow = async () => (await serviceRows()).titles.filter((title) => title.startsWith("Replayed ")).length;
  for (let waited = 0; waited < 60_000 && (await replayedNow()) < 200; waited += 250) await new Promise((resolve) => setTimeout(resolve, 250));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const { titles } = await serviceRows();
  const replayed = titles.filter((title) => title.startsWith("Replayed "));
  if (replayed.length !== 200) console.log("JOURNAL", JSON.stringify(await page.evaluate(() => window.penwoldOffline?.())).slice(0, 3000));
  assert.ok(sentBeforeClose < 200, "the page closed in the middle of the replay");
  assert.equal(replayed.length, 200, `${replayed.length} chapters on the service`);
  assert.equal(new Set(replayed).size, 200, "no chapter twice");
});
