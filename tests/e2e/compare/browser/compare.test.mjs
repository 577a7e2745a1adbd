// A new writer's chapter opens in the hybrid view; written in the markup
// view, kept as a version, then changed in two paragraphs with a third moved,
// it is compared with that version: the summary, the three changes stepped
// through with the keys, the layout remembered, and the version restored.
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
  await page.screenshot({ path: join(shots, `compare-${name}.png`) });
}

const FIRST_DRAFT = [
  "The orchard ran down to the sea.",
  "Every autumn the salt came in on the wind.",
  "The keeper mended the wall each spring.",
  "Nobody remembered who planted the first tree.",
  "At night the lamps of the boats went by.",
].join("\n\n");

const REWORKED = [
  "The old orchard ran all the way down to the sea.",
  "The keeper mended the wall each spring.",
  "Nobody remembered who had planted the first apple tree.",
  "At night the lamps of the boats went by.",
  "Every autumn the salt came in on the wind.",
].join("\n\n");

const status = () => page.locator(".penwold-status-line .penwold-status-text");
const markup = () => page.locator("textarea.penwold-markup-column");

async function waitForStatus(text) {
  await page.waitForFunction((want) => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent === want, text, { timeout: 20_000 });
}

/** Puts a text in the markup field as typed and leaves the field, which saves it at once. */
async function writeInMarkup(text) {
  await markup().fill(text);
  await markup().blur();
  await waitForStatus("Saved document");
}

before(async () => {
  // The writer's own default view, not the formatted one the other suites choose.
  browser = await launch({ formattedFirst: false });
  const context = await browser.newContext({ viewport: { width: 1360, height: 900 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Compare Writer", email: newEmail("compare") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Salt Orchard");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await waitForStatus("Created project");
  await page.getByRole("button", { name: "The Salt Orchard" }).first().click();
  await page.getByRole("region", { name: "Documents" }).getByRole("button", { name: "Create document" }).click();
  await waitForStatus("Created document");
});

after(async () => {
  await browser?.close();
});

test("a new writer's document opens in the hybrid view", async () => {
  await page.locator(".penwold-hybrid-surface .cm-content").waitFor();
  assert.equal(await page.locator(".penwold-formatted-holder").getAttribute("hidden"), "");
  assert.equal(await page.getByRole("button", { name: "Hybrid view" }).textContent(), "Hybrid");
});

test("a chapter changed since its version is compared with it, change by change, and the version restored", { timeout: 120_000 }, async () => {
  await page.getByRole("button", { name: "Markup view" }).click();
  await writeInMarkup(FIRST_DRAFT);

  await page.locator(".penwold-versions > button").click();
  await page.getByRole("menuitem", { name: "Create version" }).click();
  const prompt = page.getByRole("dialog", { name: "Create version" });
  await prompt.getByRole("textbox").fill("First draft");
  await prompt.getByRole("textbox").press("Enter");
  await waitForStatus("Created version");

  await writeInMarkup(REWORKED);

  await page.locator(".penwold-versions > button").click();
  await page.locator(".penwold-version-entry", { hasText: "First draft" }).getByRole("menuitem", { name: "Compare with current" }).click();
  const compare = page.getByRole("dialog", { name: "Compare versions" });
  const summary = compare.locator(".penwold-compare-summary");
  await summary.filter({ hasText: /changed$/ }).waitFor();
  assert.equal(await summary.textContent(), "6 words added, 0 removed, 3 paragraphs changed");
  assert.deepEqual(await compare.locator(".is-side-by-side .is-change ins").allTextContents(), ["old ", "all the way ", "had ", "apple "]);
  await shot("01-side-by-side");

  // Next change with the key, three times, then around to the first again.
  const seen = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press("n");
    const position = await compare.locator(".penwold-compare-position").textContent();
    const active = compare.locator(".penwold-compare-row.is-active");
    seen.push(`${position}: ${await active.getAttribute("class")}`);
  }
  assert.deepEqual(
    seen.map((line) => line.replace("penwold-compare-row ", "").replace(" is-active", "")),
    ["Change 1 of 3: is-change", "Change 2 of 3: is-change", "Change 3 of 3: is-move", "Change 1 of 3: is-change"],
  );
  assert.match(await compare.locator(".is-move").textContent(), /Moved from paragraph 2/);

  await compare.getByRole("button", { name: "Inline" }).click();
  await compare.locator(".penwold-compare-body.is-inline").waitFor();
  await shot("02-inline");
  assert.equal(await page.evaluate(() => localStorage.getItem("penwold:compare-layout:v1")), "inline");

  await compare.getByRole("button", { name: "Restore version" }).click();
  await page.getByRole("alertdialog", { name: "Restore this version?" }).getByRole("button", { name: "Restore" }).click();
  await waitForStatus("Restored version");
  await compare.waitFor({ state: "detached" });
  assert.equal(await markup().inputValue(), FIRST_DRAFT);

  // Escape closes a comparison, and the layout chosen is the one it opens in.
  await page.locator(".penwold-versions > button").click();
  await page.locator(".penwold-version-entry", { hasText: "First draft" }).getByRole("menuitem", { name: "Compare with current" }).click();
  await compare.locator(".penwold-compare-body.is-inline").waitFor();
  await summary.filter({ hasText: "No changes" }).waitFor();
  await page.keyboard.press("Escape");
  await compare.waitFor({ state: "detached" });
});
