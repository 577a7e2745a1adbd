// A new writer builds a project's structure in the workspace and finds it
// intact after a reload: the project dialog, folders and documents, drag and
// drop, renaming, the trash with its undo, and Ctrl+N.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const shots = process.env.PENWOLD_E2E_SHOTS;
let browser;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

const library = () => page.getByRole("navigation", { name: "Library" });
const documents = () => page.getByRole("region", { name: "Documents" });
const status = () => page.locator(".penwold-status-line");
const folderRow = (title) => library().locator(".penwold-folder-row", { hasText: title });
const documentRows = () => documents().locator(".penwold-doc-row:not(.penwold-placeholder)");
const currentDocument = () => documents().locator(".penwold-doc-row.is-current");

/** The titles and depths the documents column shows, sections as "# TITLE". */
async function listing() {
  return documents()
    .locator(".penwold-document-list > li:not(.penwold-placeholder)")
    .evaluateAll((items) =>
      items.map((li) => (li.classList.contains("penwold-section") ? `# ${li.textContent}` : li.dataset.documentId)),
    );
}

function rowCount(count) {
  return page.waitForFunction(
    (n) => document.querySelectorAll(".penwold-documents .penwold-doc-row:not(.penwold-placeholder)").length === n,
    count,
  );
}

async function waitForStatus(text) {
  await status().getByText(text, { exact: true }).waitFor();
}

/** Creates a document through the column's button and answers its id. */
async function createDocument() {
  const before = await documentRows().count();
  await documents().getByRole("button", { name: "Create document" }).click();
  await waitForStatus("Created document");
  await rowCount(before + 1);
  return currentDocument().getAttribute("data-document-id");
}

before(async () => {
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  // A new writer signs up through the service's own pages.
  await signUpNewWriter(page, origin, { name: "Tree Writer", email: newEmail("tree") });
  await library().waitFor({ timeout: 15_000 });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached" });
});

after(async () => {
  await browser?.close();
});

test("a new writer starts with an empty library", async () => {
  await documents().getByText("Create or select a project to begin.").waitFor();
  await page.getByRole("button", { name: "Explore a sample project" }).waitFor();
  await shot("01-empty");
});

test("creating a project from the dialog", async () => {
  await library().getByRole("button", { name: "Start a project" }).click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByText("Give Penwold enough shape to create a quiet workspace and a first brief.").waitFor();
  const create = dialog.getByRole("button", { name: "Create project" });
  assert.equal(await create.isDisabled(), true, "no name, no project");
  // The name field has the focus.
  await page.keyboard.type("   ");
  assert.equal(await create.isDisabled(), true, "a blank name is no name");
  await dialog.getByLabel("Project name").fill("The Salt Orchard");
  await dialog.getByLabel("Project kind").selectOption("nonfiction");
  await dialog.getByLabel("Starting brief").fill("A family keeps an orchard by the sea.");
  await shot("02-dialog");
  await create.click();
  await waitForStatus("Created project");
  assert.equal(await dialog.count(), 0, "the dialog closed");
  await library().getByRole("button", { name: "The Salt Orchard" }).waitFor();
  await library().getByText("0 documents").waitFor();
});

test("creating folders and documents, and renaming a folder", async () => {
  await library().getByRole("button", { name: "The Salt Orchard" }).click();
  await documents().getByText("No documents here yet.").waitFor();
  await documents().getByRole("button", { name: "Create folder" }).click();
  await waitForStatus("Created folder");
  await folderRow("New folder").waitFor();

  await folderRow("New folder").getByRole("button", { name: "New folder", exact: true }).click();
  const heading = documents().getByLabel("Folder title");
  assert.equal(await heading.inputValue(), "New folder");
  await heading.fill("Part One");
  await heading.press("Enter");
  await folderRow("Part One").waitFor();
  // Escape puts the old title back and sends nothing.
  await heading.fill("Something else");
  await heading.press("Escape");
  assert.equal(await heading.inputValue(), "Part One");

  // Two documents at the top level.
  await library().getByText(/^\d+ documents?$/).click();
  await createDocument();
  await createDocument();
  await library().getByText("2 documents").waitFor();
  await shot("03-tree");
});

test("dragging a document into a folder and reordering it", async () => {
  await library().getByText("2 documents").click();
  const [first, second] = await documentRows().evaluateAll((rows) => rows.map((row) => row.dataset.documentId));
  const row = (id) => documents().locator(`[data-document-id="${id}"]`);

  // Into the folder: the lower part of its row means inside.
  const target = folderRow("Part One");
  const box = await target.boundingBox();
  await row(first).dragTo(target, { targetPosition: { x: box.width / 2, y: box.height * 0.8 } });
  await waitForStatus("Moved documents");
  assert.deepEqual(await listing(), [second, "# Part One1", first]);

  // The other one follows into the folder, then goes before the first.
  await row(second).dragTo(target, { targetPosition: { x: box.width / 2, y: box.height * 0.8 } });
  await waitForStatus("Moved documents");
  await folderRow("Part One").getByRole("button", { name: "Part One", exact: true }).click();
  assert.deepEqual(await listing(), [first, second]);
  await row(second).dragTo(row(first), { targetPosition: { x: 40, y: 4 } });
  await waitForStatus("Moved documents");
  assert.deepEqual(await listing(), [second, first]);
  await shot("04-moved");
});

test("trashing a document and undoing it", async () => {
  await folderRow("Part One").getByRole("button", { name: "Part One", exact: true }).click();
  const before = await listing();
  const victim = before[0];
  const row = documents().locator(`[data-document-id="${victim}"]`);
  await row.hover();
  await row.getByRole("button", { name: "Delete document" }).click();
  const notice = page.locator(".penwold-undo-notice");
  await notice.getByText('"New document" moved to Trash').waitFor();
  await waitForStatus("Moved to Trash");
  assert.deepEqual(await listing(), before.slice(1));
  await shot("05-undo");
  await notice.getByRole("button", { name: "Undo" }).click();
  await notice.waitFor({ state: "detached" });
  await documents().locator(`[data-document-id="${victim}"]`).waitFor();
  assert.deepEqual(await listing(), before);
  assert.equal(await currentDocument().getAttribute("data-document-id"), victim, "the restored document is selected");
});

test("Ctrl+N creates a document in the current folder", async () => {
  await folderRow("Part One").getByRole("button", { name: "Part One", exact: true }).click();
  const before = await listing();
  await page.locator("body").click({ position: { x: 900, y: 400 } });
  await page.keyboard.press("Control+N");
  await waitForStatus("Created document");
  await rowCount(before.length + 1);
  const created = await currentDocument().getAttribute("data-document-id");
  assert.ok(!before.includes(created));
  assert.deepEqual(await listing(), [...before, created]);
});

test("moving a project to the Trash asks first, and its undo brings it back", async () => {
  await library().getByRole("button", { name: "Start a project" }).click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("Loose Pages");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await waitForStatus("Created project");
  const row = library().locator(".penwold-project", { hasText: "Loose Pages" });
  await row.hover();
  await row.getByRole("button", { name: "Delete project" }).click();
  const confirm = page.getByRole("alertdialog", { name: 'Move "Loose Pages" to the Trash?' });
  await confirm.getByText("The project and its documents can be restored from the Trash for 30 days.").waitFor();
  await confirm.getByRole("button", { name: "Move to Trash" }).click();
  await waitForStatus("Moved to Trash");
  assert.equal(await row.count(), 0);
  const notice = page.locator(".penwold-undo-notice");
  await notice.getByText('"Loose Pages" moved to Trash').waitFor();
  await notice.getByRole("button", { name: "Undo" }).click();
  await library().getByRole("button", { name: "Loose Pages", exact: true }).waitFor();
  assert.equal(await library().locator(".penwold-project.is-selected").textContent(), "Loose Pages");
});

test("a reload finds the same tree", async () => {
  await library().getByRole("button", { name: "The Salt Orchard" }).click();
  await library().getByText(/^\d+ documents?$/).click();
  const tree = await listing();
  await page.reload();
  await library().waitFor();
  await library().getByRole("button", { name: "The Salt Orchard" }).click();
  await library().getByText(/^\d+ documents?$/).click();
  assert.deepEqual(await listing(), tree);
  await folderRow("Part One").waitFor();
  await shot("06-reloaded");
});
