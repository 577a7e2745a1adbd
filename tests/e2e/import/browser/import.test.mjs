// A writer imports a folder of Markdown chapters through the folder picker
// and a Word manuscript with footnotes and comments through the file picker,
// then finds the folders, the documents and their text in the tree and the
// editor; then the project's own archive, as the service exports it, comes
// back as a new project, selected, with the same tree.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, "../../../../fixtures/import/files");
const origin = serviceOrigin();
const shots = process.env.PENWOLD_E2E_SHOTS;
let browser;
let page;
let bearer = null; // the page's own token, read off its service requests

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `import-${name}.png`) });
}

const editorOf = () => page.locator(".penwold-editor");
const documents = () => page.getByRole("region", { name: "Documents" });

async function waitForStatus(text) {
  await page.waitForFunction((want) => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent === want, text, { timeout: 20_000 });
}

before(async () => {
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  page.on("request", (request) => {
    const auth = request.headers().authorization;
    if (auth?.startsWith("Bearer ") && new URL(request.url()).pathname.startsWith("/api/v1/")) bearer = auth;
  });
  await signUpNewWriter(page, origin, { name: "Import Writer", email: newEmail("import") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Glass Coast");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await waitForStatus("Created project");
  await page.getByRole("button", { name: "The Glass Coast" }).first().click();
});

after(async () => {
  await browser?.close();
});

test("a folder of Markdown chapters becomes folders and documents in natural order", async () => {
  const root = mkdtempSync(join(tmpdir(), "penwold-import-"));
  const novel = join(root, "Novel", "chapters");
  mkdirSync(novel, { recursive: true });
  writeFileSync(join(novel, "10-harbour.md"), "# The Harbour\n\nTen boats, **none** of them ours.\n");
  writeFileSync(join(novel, "2-arrival.md"), "# Arrival\n\nThe ferry came in *late*.\n");
  writeFileSync(join(root, "Novel", ".DS_Store"), "junk");

  await documents().getByRole("button", { name: "Import Markdown, DOCX, text, Ulysses text, folder, or ZIP" }).click();
  await shot("01-menu");
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("menuitem", { name: "Folder" }).click()]);
  await chooser.setFiles(join(root, "Novel"));
  await waitForStatus("Imported 2 documents");
  await editorOf().waitFor();
  await shot("02-folder");

  const sections = await documents().locator(".penwold-section-title").allTextContents();
  const titles = await documents().locator(".penwold-doc-row .penwold-row-title").allTextContents();
  assert.deepEqual(sections, ["Novel", "chapters"]);
  assert.deepEqual(titles, ["Arrival", "The Harbour"]);
  assert.match(await editorOf().innerText(), /The ferry came in late\./);
});

test("a Word manuscript keeps its headings and its notes as references", async () => {
  await page.getByRole("button", { name: "The Glass Coast" }).first().click();
  await page.getByTestId("import-files-input").setInputFiles({
    name: "Manuscript.docx",
    mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    buffer: readFileSync(join(fixtures, "notes.docx")),
  });
  await waitForStatus("Imported document");
  await editorOf().locator("h1", { hasText: "Capitolo primo" }).waitFor();
  await shot("03-docx");
  const references = await editorOf().locator("sup.penwold-footnote-reference").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("title")));
  assert.deepEqual(references.slice(0, 2), ["A footnote", "An endnote"]);
  assert.ok(references.includes("Ann: First thought"), references.join(" | "));
  assert.equal(await editorOf().locator("h2", { hasText: "Zweiter Teil" }).count(), 1);
});

test("an archive that leaves its folder is refused with its reason", async () => {
  await page.getByTestId("import-files-input").setInputFiles({ name: "traversal.zip", mimeType: "application/zip", buffer: readFileSync(join(fixtures, "traversal.zip")) });
  const dialog = page.getByRole("alertdialog");
  await dialog.waitFor();
  await shot("04-refused");
  assert.match(await dialog.innerText(), /Archive import failed[\s\S]*leaves its folder/);
  await dialog.getByRole("button", { name: "Close import error" }).click();
});

async function service(path) {
  assert.ok(bearer, "the page made no signed-in service request");
  const reply = await fetch(origin + path, { headers: { Authorization: bearer } });
  assert.equal(reply.status, 200, `${path}: ${reply.status}`);
  return reply;
}

async function treeOf(projectId) {
  const workspace = await (await service(`/api/v1/workspace?lean=1&projectId=${projectId}`)).json();
  const nodes = workspace.projects[0].documents;
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const path = (node) => (node.parentId ? `${path(byId.get(node.parentId))}/` : "") + node.title;
  return nodes.map((node) => `${node.nodeKind} ${path(node)}`).sort();
}

test("the project's own archive comes back as a new project, selected, with the same tree", async () => {
  const before = (await (await service("/api/v1/workspace?lean=1")).json()).projects;
  const original = before.find((project) => project.name === "The Glass Coast");
  const archive = Buffer.from(await (await service(`/api/v1/projects/${original.id}/export/archive`)).arrayBuffer());

  await page.getByTestId("import-files-input").setInputFiles({ name: "The Glass Coast.zip", mimeType: "application/zip", buffer: archive });
  await waitForStatus("Imported Penwold archive");
  await shot("05-archive");

  const after = (await (await service("/api/v1/workspace?lean=1")).json()).projects;
  const copies = after.filter((project) => !before.some((known) => known.id === project.id));
  assert.equal(copies.length, 1);
  assert.deepEqual(await treeOf(copies[0].id), await treeOf(original.id));
  // The new project is the one shown: its first chapter is open.
  assert.deepEqual(await documents().locator(".penwold-section-title").allTextContents(), ["Novel", "chapters"]);
  await page.waitForFunction(() => /The ferry came in late\./.test(document.querySelector(".penwold-editor")?.textContent ?? ""));
  const current = await documents().locator(".penwold-doc-row.is-current .penwold-row-title").allTextContents();
  assert.deepEqual(current, ["Arrival"]);
});
