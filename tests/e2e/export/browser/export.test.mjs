// A writer exports a project (a Markdown chapter and a Word manuscript with
// footnotes, imported) from the Export menu of the documents column:
// the DOCX, a Paperback Draft PDF with page numbers at the outer edge, and an
// EPUB named after its title; each download is read back with the tools a
// reader would use (unzip, pdftotext and pdfinfo, epubcheck).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const fixtures = join(dirname(fileURLToPath(import.meta.url)), "../../../../fixtures/import/files");
const shots = process.env.PENWOLD_E2E_SHOTS;
const work = mkdtempSync(join(tmpdir(), "penwold-export-e2e-"));
let browser;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `export-${name}.png`) });
}

const documents = () => page.getByRole("region", { name: "Documents" });

async function waitForStatus(text) {
  await page.waitForFunction((want) => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent === want, text, { timeout: 20_000 });
}

async function openExport(item) {
  await documents().getByRole("button", { name: /^Export / }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

async function download(click) {
  const [file] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), click()]);
  const path = join(work, file.suggestedFilename());
  await file.saveAs(path);
  return { path, name: file.suggestedFilename() };
}

before(async () => {
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Export Writer", email: newEmail("export") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Glass Coast");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await waitForStatus("Created project");
  await page.getByRole("button", { name: "The Glass Coast" }).first().click();
  const chapter = "# Chapter One\n\nThe ferry came in late, and the harbour lights were already lit.\n\nNobody on the quay seemed to notice.\n";
  await page.getByTestId("import-files-input").setInputFiles({ name: "Chapter One.md", mimeType: "text/markdown", buffer: Buffer.from(chapter) });
  await waitForStatus("Imported document");
  // A Word manuscript with a footnote (the import's own fixture).
  await page.getByRole("button", { name: "The Glass Coast" }).first().click();
  await page.getByTestId("import-files-input").setInputFiles({
    name: "Manuscript.docx",
    mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    buffer: readFileSync(join(fixtures, "notes.docx")),
  });
  await waitForStatus("Imported document");
});

after(async () => {
  await browser?.close();
});

test("the DOCX holds the chapter's text and its footnote", async () => {
  await openExport("DOCX...");
  const dialog = page.getByRole("dialog", { name: "DOCX" });
  await dialog.waitFor();
  await dialog.getByText("Whole project").click();
  await shot("01-docx");
  const { path } = await download(() => dialog.getByRole("button", { name: "Download" }).click());
  const xml = execFileSync("unzip", ["-p", path, "word/document.xml"]).toString();
  assert.match(xml, /The ferry came in late/);
  assert.match(xml, /w:pStyle w:val="Heading1"/);
  assert.match(xml, /Capitolo primo/);
  assert.match(execFileSync("unzip", ["-p", path, "word/footnotes.xml"]).toString(), /A footnote/);
  await dialog.waitFor({ state: "detached" });
});

test("a Paperback Draft PDF on digest pages is real text with numbers at the outer edge", async () => {
  await openExport("PDF...");
  const dialog = page.getByRole("dialog", { name: "PDF" });
  await dialog.waitFor();
  await dialog.getByText("Whole project").click();
  await dialog.getByText("Paperback Draft").click();
  await dialog.getByLabel("Page size").selectOption("digest");
  await dialog.getByLabel("Page numbers").selectOption("footer-outer");
  await dialog.getByLabel("Number on first page").check();
  await shot("02-pdf");
  const { path, name } = await download(() => dialog.getByRole("link", { name: "Download" }).click());
  assert.equal(name, "The Glass Coast.pdf");
  const info = execFileSync("pdfinfo", [path]).toString();
  assert.match(info, /Page size:\s+396 x 612 pts/);
  assert.match(info, /Title:\s+The Glass Coast/);
  const text = execFileSync("pdftotext", ["-layout", path, "-"]).toString();
  assert.match(text, /Chapter One/);
  assert.match(text, /Capitolo primo/);
  assert.match(text, /A footnote/);
  // Odd pages are right-hand pages: the number sits at the right; even ones at the left.
  const lastLine = (page) => execFileSync("pdftotext", ["-layout", "-f", String(page), "-l", String(page), path, "-"]).toString().split("\n").filter((line) => line.trim() !== "").pop();
  assert.match(lastLine(1), /^\s{20,}1\s*$/);
  assert.match(lastLine(2), /^\s{0,4}2\s*$/);
});

test("the EPUB is named after its title and passes epubcheck", async () => {
  await openExport("EPUB...");
  const dialog = page.getByRole("dialog", { name: "EPUB" });
  await dialog.waitFor();
  const title = dialog.getByLabel("Title");
  assert.equal(await title.inputValue(), "The Glass Coast");
  await title.fill("Spring");
  await dialog.getByLabel("Author").fill("Ana Lima");
  await shot("03-epub");
  const { path, name } = await download(() => dialog.getByRole("button", { name: "Download" }).click());
  assert.equal(name, "Spring.epub");
  const check = spawnSync("java", ["-jar", "/usr/share/java/epubcheck.jar", path], { encoding: "utf8" });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.match(execFileSync("unzip", ["-p", path, "OEBPS/content.opf"]).toString(), /<dc:creator id="author">Ana Lima<\/dc:creator>/);
  assert.ok(readFileSync(path).subarray(30, 38).toString() === "mimetype");
});
