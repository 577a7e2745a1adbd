// A writer types a chapter in the document editor: autosave and its status,
// a reload that keeps the text, footnotes and page breaks inserted through the
// context menu, versions created and restored, the leave-page guard, and a
// second browser editing the same document into the conflict dialog, words
// typed offline across a switch of documents, and a page break on a word.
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

async function shot(name, on = page) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await on.screenshot({ path: join(shots, `editor-${name}.png`) });
}

const editorOf = (on) => on.locator(".penwold-editor");
const statusOf = (on) => on.locator(".penwold-status-line .penwold-status-text");
const documents = (on) => on.getByRole("region", { name: "Documents" });

async function waitForStatus(on, text) {
  await on.waitForFunction(
    (want) => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent === want,
    text,
  );
}

/** Runs an action and waits until a save it caused went from "Saving document..." to saved. */
async function saves(on, action) {
  await on.evaluate(() => {
    const seen = [];
    window.__penwoldStatuses = seen;
    const read = () => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent ?? "";
    window.__penwoldStatusWatch?.disconnect();
    window.__penwoldStatusWatch = new MutationObserver(() => {
      const text = read();
      if (seen.at(-1) !== text) seen.push(text);
    });
    window.__penwoldStatusWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await action();
  try {
    await on.waitForFunction(() => {
      const seen = window.__penwoldStatuses;
      const at = seen.indexOf("Saving document...");
      // A save that also kept an automatic version says so instead.
      return at >= 0 && ["Saved document", "Autosaved version"].includes(seen.at(-1)) && seen.length > at + 1;
    }, undefined, { timeout: 20_000 });
  } catch (error) {
    const seen = await on.evaluate(() => window.__penwoldStatuses).catch(() => "(page gone)");
    throw new Error(`no save went through; the status line showed ${JSON.stringify(seen)}`, { cause: error });
  }
}

/** Right-clicks just past the end of a paragraph: the caret goes to its end, no word is selected. */
async function contextMenuAtEnd(on, paragraph) {
  const box = await paragraph.boundingBox();
  await paragraph.click({ button: "right", position: { x: box.width - 4, y: box.height / 2 } });
}

/** The text the service holds for the open document (what a fresh load would show). */
async function editorText(on) {
  return editorOf(on).evaluate((element) => element.innerText.replace(/\n+/g, "\n").trim());
}

before(async () => {
  browser = await launch();
  context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Pane Writer", email: newEmail("pane") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });

  // One project with one document.
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Salt Orchard");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await waitForStatus(page, "Created project");
  await page.getByRole("button", { name: "The Salt Orchard" }).first().click();
  await documents(page).getByRole("button", { name: "Create document" }).click();
  await waitForStatus(page, "Created document");
  await editorOf(page).waitFor();
});

after(async () => {
  await browser?.close();
});

test("typing a chapter saves it, and a reload shows the text", async () => {
  const title = page.getByLabel("Document title");
  await title.fill("Chapter One");
  await title.press("Enter");
  await waitForStatus(page, "Saved document");

  // The autosave reports itself quietly: saving, then saved.
  await saves(page, async () => {
    await editorOf(page).click();
    // The keys go to the text only once the editable surface has the focus.
    await page.waitForFunction(() => document.activeElement?.closest(".penwold-editor") !== null);
    await page.keyboard.type("The orchard ran down to the sea.");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Every autumn the salt came in on the wind.");
  });
  assert.equal(await editorText(page), "The orchard ran down to the sea.\nEvery autumn the salt came in on the wind.");
  await page.locator(".penwold-editor-counts").getByText("16 words").waitFor();
  await shot("01-typed");

  await page.reload();
  await editorOf(page).waitFor();
  assert.equal(await editorText(page), "The orchard ran down to the sea.\nEvery autumn the salt came in on the wind.");
  assert.equal(await page.getByLabel("Document title").inputValue(), "Chapter One");
});

test("a footnote and a page break inserted through the context menu survive a reload", async () => {
  await saves(page, async () => {
    await contextMenuAtEnd(page, editorOf(page).locator("p").first());
    await page.getByRole("menuitem", { name: "Insert footnote" }).click();
    const prompt = page.getByRole("dialog", { name: "Footnote" });
    await prompt.getByRole("textbox").fill("The old sea wall.");
    await prompt.getByRole("textbox").press("Enter");
    await editorOf(page).locator("sup.penwold-footnote-reference").waitFor();

    await contextMenuAtEnd(page, editorOf(page).locator("p").nth(1));
    await page.getByRole("menuitem", { name: "Insert page break" }).click();
    await editorOf(page).locator(".penwold-page-break").waitFor();
  });
  await shot("02-footnote");

  await page.reload();
  await editorOf(page).waitFor();
  const footnote = editorOf(page).locator("sup.penwold-footnote-reference");
  assert.equal(await footnote.count(), 1);
  assert.equal(await footnote.textContent(), "1");
  assert.equal(await footnote.getAttribute("title"), "The old sea wall.");
  assert.equal(await editorOf(page).locator(".penwold-page-break").count(), 1);
});

test("a version is created, the text edited, and the version restored", async () => {
  const before = await editorText(page);
  await page.locator(".penwold-versions > button").click();
  await page.getByRole("menuitem", { name: "Create version" }).click();
  const prompt = page.getByRole("dialog", { name: "Create version" });
  await prompt.getByRole("textbox").fill("Before the storm");
  await prompt.getByRole("textbox").press("Enter");
  await waitForStatus(page, "Created version");

  await saves(page, async () => {
    await editorOf(page).locator("p").last().click();
    await page.keyboard.press("End");
    await page.keyboard.type(" A storm broke the wall.");
  });
  assert.match(await editorText(page), /A storm broke the wall\./);

  await page.locator(".penwold-versions > button").click();
  await page.getByRole("menuitem", { name: /Before the storm/ }).click();
  const sheet = page.getByRole("dialog", { name: "Before the storm" });
  await sheet.waitFor();
  await sheet.getByText(/words · \d+ chars$/).waitFor();
  assert.match(await sheet.getByRole("textbox").inputValue(), /The orchard ran down to the sea\.\[\^1\]/);
  await shot("03-version-sheet");
  await sheet.getByRole("button", { name: "Restore version" }).click();
  await page.getByRole("alertdialog", { name: "Restore this version?" }).getByRole("button", { name: "Restore" }).click();
  await waitForStatus(page, "Restored version");
  assert.equal(await editorText(page), before);

  await page.reload();
  await editorOf(page).waitFor();
  assert.equal(await editorText(page), before);
});

test("leaving the page with a save pending asks first", async () => {
  await saves(page, async () => {
    await editorOf(page).locator("p").last().click();
    await page.keyboard.press("End");
    await page.keyboard.type(" Unsaved words.");
    const asked = new Promise((resolve) =>
      page.once("dialog", async (dialog) => {
        resolve(dialog.type());
        await dialog.dismiss();
      }),
    );
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, "beforeunload");
  });
  // The writer stayed, and the text went out.
  assert.equal(page.isClosed(), false);
});

test("a second browser editing the same document meets the conflict dialog and keeps both texts", async () => {
  const url = page.url();
  const second = await context.newPage();
  second.setDefaultTimeout(10_000);
  await second.goto(url);
  await editorOf(second).waitFor();
  const documentId = await page.locator(".penwold-editor-pane").getAttribute("data-document-id");

  // The first one saves...
  await saves(page, async () => {
    await editorOf(page).locator("p").last().click();
    await page.keyboard.press("End");
    await page.keyboard.type(" First wins.");
  });
  const firstText = await editorText(page);

  // ...while the second, editing the older text, saves into a conflict.
  await editorOf(second).locator("p").first().click();
  await second.keyboard.press("End");
  await second.keyboard.type(" Second here.");
  const conflict = second.getByRole("alertdialog", { name: "Document changed elsewhere" });
  await conflict.waitFor({ timeout: 15_000 });
  await shot("04-conflict", second);
  await conflict.getByRole("button", { name: "Keep editing" }).click();
  await waitForStatus(second, "Kept your version as a new document");

  // The service's copy stays; the second writer's text is a document of its own.
  const copyRow = documents(second).locator(".penwold-doc-row", { hasText: /^Conflict \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\) Chapter One/ });
  await copyRow.waitFor();
  assert.match(await editorText(second), /Second here\./);
  assert.doesNotMatch(await editorText(second), /First wins\./);
  await documents(second).locator(`[data-document-id="${documentId}"]`).click();
  await second.waitForFunction(
    (id) => document.querySelector(".penwold-editor-pane")?.getAttribute("data-document-id") === id,
    documentId,
  );
  assert.equal(await editorText(second), firstText);
  await second.close();
});

test("keys typed right after Enter land in order, paragraph after paragraph", async () => {
  await documents(page).getByRole("button", { name: "Create document" }).click();
  await waitForStatus(page, "Created document");
  await editorOf(page).click();
  await page.waitForFunction(() => document.activeElement?.closest(".penwold-editor") !== null);
  // Each paragraph Enter makes is new to the browser's layout when its first key arrives.
  const lines = ["Salt.", "Wind over the wall.", "Every gull.", "Rain", "Ebb tide at noon.", "Dusk"];
  for (const [index, line] of lines.entries()) {
    if (index > 0) await page.keyboard.press("Enter");
    await page.keyboard.type(line);
  }
  assert.equal(await editorText(page), lines.join("\n"));
});

test("a title longer than the pane is wide wraps in the field and is seen whole", async () => {
  const title = page.getByLabel("Document title");
  const long = "The Lantern Harbour, or How the Lock-Keeper's Daughter Counted Two Hundred Lamps Every Night of the Long Winter";
  await title.fill(long);
  await title.press("Enter");
  await waitForStatus(page, "Saved document");
  const field = await title.evaluate((el) => ({ scrollWidth: el.scrollWidth, clientWidth: el.clientWidth, scrollHeight: el.scrollHeight, clientHeight: el.clientHeight }));
  await shot("05-long-title");
  assert.ok(field.scrollWidth <= field.clientWidth + 1, `no text beyond the field's width (${JSON.stringify(field)})`);
  assert.ok(field.scrollHeight <= field.clientHeight + 1, `no text below the field's height (${JSON.stringify(field)})`);
  assert.ok(field.clientHeight > 60, "the title takes more than one line");
  assert.equal(await title.inputValue(), long);
});

test("words typed offline, across a switch of documents, reach the service once back online without a conflict", async () => {
  await documents(page).getByRole("button", { name: "Create document" }).click();
  await waitForStatus(page, "Created document");
  const documentId = await documents(page).locator(".penwold-doc-row.is-current").getAttribute("data-document-id");
  assert.ok(documentId, "the new document is the current one");
  await page.waitForFunction((want) => document.querySelector(".penwold-editor-pane")?.getAttribute("data-document-id") === want, documentId);
  await saves(page, async () => {
    await editorOf(page).click();
    await page.waitForFunction(() => document.activeElement?.closest(".penwold-editor") !== null);
    await page.keyboard.type("Harbour lights.");
  });
  const other = await documents(page).locator(".penwold-doc-row[data-document-id]").evaluateAll(
    (rows, mine) => rows.map((row) => row.getAttribute("data-document-id")).find((id) => id !== mine),
    documentId,
  );
  assert.ok(other, "a second document to switch to");
  const open = async (id) => {
    await documents(page).locator(`[data-document-id="${id}"]`).first().click();
    await page.waitForFunction((want) => document.querySelector(".penwold-editor-pane")?.getAttribute("data-document-id") === want, id);
    await editorOf(page).waitFor();
  };
  const typeAtEnd = async (text) => {
    await editorOf(page).locator("p").last().click();
    await page.keyboard.press("End");
    await page.keyboard.type(text);
  };
  const conflict = page.getByRole("alertdialog", { name: "Document changed elsewhere" });

  await context.setOffline(true);
  try {
    await typeAtEnd(" Offline one.");
    // Past the autosave's 2 s: the save fails and its text waits.
    await page.waitForTimeout(3_000);
    await open(other);
    await open(documentId);
    // The words that did not reach the service are still the document's text.
    assert.equal(await editorText(page), "Harbour lights. Offline one.");
    await typeAtEnd(" Offline two.");
    await page.waitForTimeout(3_000);
  } finally {
    await context.setOffline(false);
  }
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await saves(page, () => typeAtEnd(" Online three."));
  assert.equal(await conflict.count(), 0, "no conflict with the writer's own text");
  const all = "Harbour lights. Offline one. Offline two. Online three.";
  assert.equal(await editorText(page), all);

  await page.reload();
  await editorOf(page).waitFor();
  await open(documentId);
  assert.equal(await editorText(page), all);
  assert.equal(await conflict.count(), 0);
});

test("a page break from the context menu on a word goes after it, with the editor unfocused, and the next key types", async () => {
  await documents(page).getByRole("button", { name: "Create document" }).click();
  await waitForStatus(page, "Created document");
  await editorOf(page).click();
  await page.waitForFunction(() => document.activeElement?.closest(".penwold-editor") !== null);
  await page.keyboard.type("Lamp light falls");
  // The editor loses the focus, then the writer right-clicks the middle of "light".
  await page.getByLabel("Document title").focus();
  const at = await editorOf(page).locator("p").first().evaluate((paragraph) => {
    const text = paragraph.firstChild;
    const range = document.createRange();
    range.setStart(text, 7);
    range.setEnd(text, 8);
    const box = range.getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  });
  await page.mouse.click(at.x, at.y, { button: "right" });
  await page.getByRole("menuitem", { name: "Insert page break" }).click();
  await editorOf(page).locator(".penwold-page-break").waitFor();
  await page.keyboard.type("Dark");
  const blocks = await editorOf(page).evaluate((editor) =>
    [...editor.children].map((block) => (block.matches(".penwold-page-break") ? "—" : block.textContent)),
  );
  assert.deepEqual(blocks, ["Lamp light", "—", "Dark falls"]);
});

test("the hybrid view styles typed Markdown, goes back to the formatted view with its marks, and find replaces every match", async () => {
  await documents(page).getByRole("button", { name: "Create document" }).click();
  await waitForStatus(page, "Created document");
  await page.getByRole("button", { name: "Hybrid view" }).click();
  const source = page.locator(".penwold-hybrid-surface .cm-content");
  await source.click();
  await page.keyboard.type("## Tide");
  await page.keyboard.press("Enter");
  await page.keyboard.type("The **sea** rose over the sea wall.");
  await page.locator(".penwold-hybrid-surface .cm-md-heading").waitFor();
  assert.ok((await page.locator(".penwold-hybrid-surface .cm-md-token-strong").count()) > 0);
  await shot("hybrid");

  await saves(page, () => page.getByRole("button", { name: "Formatted view" }).click());
  await editorOf(page).locator("h2", { hasText: "Tide" }).waitFor();
  assert.equal(await editorOf(page).locator("strong").textContent(), "sea");

  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search");
  await bar.getByLabel("Find").fill("SEA");
  await bar.getByText("1 / 2").waitFor();
  assert.equal(await editorOf(page).locator(".penwold-search-match").count(), 2);
  await bar.getByLabel("Replace").fill("salt");
  await shot("find");
  await saves(page, () => bar.getByRole("button", { name: "Replace all" }).click());
  await bar.getByText("No matches").waitFor();
  // The match inside the bold run stays bold.
  assert.equal(await editorOf(page).locator("strong").textContent(), "salt");
  await page.reload();
  await editorOf(page).locator("p", { hasText: "The salt rose over the salt wall." }).waitFor();

  // Across the project: the service replaces in the stored tree, the open chapter follows.
  await page.getByRole("button", { name: "Find & replace" }).click();
  const sheet = page.getByRole("dialog", { name: "Find & replace" });
  await sheet.getByLabel("Find", { exact: true }).fill("rose over");
  await sheet.getByText("1 match in 1 document").waitFor();
  await sheet.getByLabel("Replace with").fill("rose above");
  await shot("project-find");
  await sheet.getByRole("button", { name: "Replace all" }).click();
  await page.getByRole("alertdialog", { name: "Replace 1 match?" }).getByRole("button", { name: "Replace all" }).click();
  await waitForStatus(page, "Replaced 1 match");
  await editorOf(page).locator("p", { hasText: "The salt rose above the salt wall." }).waitFor();
  assert.equal(await editorOf(page).locator("strong").textContent(), "salt");
  // The text from before is a version the writer can go back to.
  await page.locator(".penwold-versions > button").click();
  await page.getByRole("menuitem", { name: /Autosave/ }).first().waitFor();
  await page.keyboard.press("Escape");
});
