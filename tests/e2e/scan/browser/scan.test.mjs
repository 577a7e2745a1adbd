// A writer marks a passage with a note, edits the text before it and finds
// the note still on its passage after a reload; then scans the chapter and
// finds the new character in the story bible with a passage that opens it.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const fake = process.env.PENWOLD_FAKE_PROVIDER_DIR;
const shots = process.env.PENWOLD_E2E_SHOTS;
const KEY = "AIza-e2e-scan-key-5513";
const CHAPTER = "Idra hooked the pole into the ring of the first lamp. Down by the lock the lamps of Vell came on one by one.";
const PASSAGE = "the lamps of Vell";
let browser;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `scan-${name}.png`) });
}

const script = (replies) => writeFileSync(join(fake, "script.json"), JSON.stringify(replies));
const providerRequests = () =>
  readFileSync(join(fake, "requests.jsonl"), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));

const surface = () => page.locator(".penwold-editor-pane .penwold-editor");
const mark = () => page.locator(".penwold-annotation-mark");

/** Runs an action and waits for the request it causes to be answered. */
async function answered(method, path, action) {
  const reply = page.waitForResponse((r) => r.request().method() === method && r.url().includes(path), { timeout: 15_000 });
  await action();
  const response = await reply;
  assert.ok(response.ok(), `${method} ${path}: ${response.status()}`);
}

/** Selects `text` inside the formatted editor, as a drag would (collapsed: the caret before it). */
async function selectText(text, collapsed = false) {
  await page.evaluate(([wanted, caret]) => {
    const root = document.querySelector(".penwold-editor-pane .penwold-editor");
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.textContent.indexOf(wanted);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(n, at);
      range.setEnd(n, caret ? at : at + wanted.length);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return;
    }
    throw new Error(`"${wanted}" is not in the editor`);
  }, [text, collapsed]);
  await page.waitForTimeout(50); // the editor reads the page selection on selectionchange
}

before(async () => {
  assert.ok(fake, "run through run.sh, which starts the fake provider");
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Scanning Writer", email: newEmail("scan") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("Vell");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await page.getByRole("button", { name: "Vell" }).first().click();
  await page.getByRole("region", { name: "Documents" }).getByRole("button", { name: "Create document" }).click();
  await page.locator(".penwold-editor").waitFor();
  const title = page.getByLabel("Document title");
  await title.fill("Chapter One");
  await title.press("Enter");
  await answered("PUT", "/content", async () => {
    await surface().click();
    await page.waitForFunction(() => document.activeElement?.closest(".penwold-editor") !== null);
    await page.keyboard.type(CHAPTER);
  });
});

after(async () => {
  await browser?.close();
});

test("a note stays on its passage through an edit before it and a reload", async () => {
  await selectText(PASSAGE);
  const box = await page.evaluate(() => {
    const r = window.getSelection().getRangeAt(0).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.click(box.x, box.y, { button: "right" });
  await page.getByRole("menuitem", { name: "Add note" }).click();
  const prompt = page.getByRole("dialog", { name: "Hidden note" });
  await prompt.getByRole("textbox").fill("Say which lamps.");
  await answered("POST", "/annotations", () => prompt.getByRole("button").last().click());
  await mark().getByText(PASSAGE, { exact: true }).waitFor();
  await shot("01-note");

  // Words before the passage: the mark moves with it, and where it stands is saved.
  await answered("PATCH", "/api/v1/annotations/", async () => {
    await surface().focus();
    await selectText("Idra hooked", true);
    await page.keyboard.type("Long ago. ");
  });
  assert.equal(await mark().textContent(), PASSAGE);

  await page.reload();
  await page.locator(".penwold-editor").waitFor();
  await surface().getByText(/^Long ago\. Idra/).waitFor();
  assert.equal(await mark().textContent(), PASSAGE);
  // The Desk lists the document's notes in its Notes view.
  await page.locator('.penwold-desk-row[data-desk-row="notes"]').click();
  await page.locator(".penwold-note", { hasText: "Say which lamps." }).waitFor();
  await shot("02-after-reload");
});

test("a scan of the chapter adds its character with a passage that opens the chapter", async () => {
  const collapse = page.getByRole("button", { name: "Collapse Editorial Desk" });
  await collapse.click();
  await page.getByRole("button", { name: "AI API keys" }).click();
  const settings = page.getByRole("dialog", { name: "Artificial intelligence" });
  await settings.getByRole("button", { name: /Google Gemini/ }).click();
  await settings.getByPlaceholder("Paste your key here").fill(KEY);
  await settings.locator("[data-row='provider-gemini'] [title='In use']").waitFor();
  await settings.getByRole("button", { name: "Done" }).click();
  await page.getByRole("button", { name: "Expand Editorial Desk" }).click();

  const reading = {
    contentKind: "fiction",
    synopsis: "Idra lights the lamps of Vell.",
    period: "",
    thematicArea: "",
    coreTheme: "",
    evidence: ["Down by the lock"],
    characters: [{ name: "Idra", aliases: [], summary: "The lamplighter.", quotes: ["Idra hooked the pole into the ring", "Idra sang to the river"] }],
    locations: [{ name: "Vell", summary: "A lock town.", quotes: ["the lamps of Vell came on one by one"] }],
    periods: [],
    charterProposals: [],
    checklistItems: [],
  };
  script([{ text: [JSON.stringify(reading)] }, { text: ["I added Idra and Vell to the project memory. Shall we look at the ending?"] }]);
  await page.locator(".penwold-editor-toolbar").getByRole("button", { name: "Scan", exact: true }).click();
  const panel = page.getByRole("region", { name: "Penwold AI" });
  await panel.getByText("Shall we look at the ending?").waitFor({ timeout: 20_000 });
  assert.match(await panel.locator(".penwold-chat-msg.is-user").last().textContent(), /Scanning this document\.\.\./);
  const [read] = providerRequests();
  assert.equal(read.body.generationConfig.responseMimeType, "application/json");
  await page.locator('.penwold-desk-row[data-desk-row="summary"]').click();
  await page.locator(".penwold-desk-scan-state[data-scan-state='fresh']").waitFor();
  await shot("03-scanned");

  await page.locator(".penwold-system-group button", { hasText: "Characters" }).click();
  const list = page.locator(".penwold-card-list");
  await list.getByText("Idra", { exact: true }).click();
  const card = page.locator(".penwold-main-pane .penwold-card-editor");
  await card.getByRole("button", { name: "Evidence (1)" }).click();
  await card.locator(".penwold-evidence-open").first().click();
  await page.locator(".penwold-editor-pane .penwold-editor").getByText(/Idra hooked the pole into the ring/).waitFor();
  assert.equal(await page.getByLabel("Document title").inputValue(), "Chapter One");
  await page.waitForFunction(() => window.getSelection()?.toString().includes("Idra hooked the pole into the ring"));
  await shot("04-evidence");
});
