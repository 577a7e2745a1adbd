// A new writer with the sample project: the Writing Preferences change the
// editor's measured line length and font and come back from the account
// after the device forgets them; a daily goal of 1,000 words fills its ring
// as the writer types; a checklist item is added and checked off on the
// Desk; and the statistics show today's streak.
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
  await page.screenshot({ path: join(shots, `page-${name}.png`) });
}

const editorText = () => page.locator(".penwold-main-pane .penwold-editor");
const desk = () => page.locator(".penwold-desk-pane");
const sheet = () => page.locator(".penwold-prefs-sheet");

/** The first paragraph's laid-out line width and the editor's font. */
function measure() {
  return page.evaluate(() => {
    const editor = document.querySelector(".penwold-main-pane .penwold-editor");
    const p = editor.querySelector("p");
    const range = document.createRange();
    range.selectNodeContents(p);
    const lines = [...range.getClientRects()];
    return {
      column: editor.getBoundingClientRect().width,
      widest: Math.max(...lines.map((r) => r.width)),
      font: getComputedStyle(editor).fontFamily,
      indent: getComputedStyle(p).textIndent,
      textWidth: (() => {
        const canvas = document.createElement("canvas").getContext("2d");
        canvas.font = `18px ${getComputedStyle(editor).fontFamily}`;
        return canvas.measureText("The lamp had not been lit for eleven winters.").width;
      })(),
    };
  });
}

/** Sets a range input the way a drag would. */
async function slide(name, value) {
  await sheet()
    .locator(`[data-pref="${name}"]`)
    .evaluate((input, v) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, String(v));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }, value);
}

async function openAChapter() {
  await page.locator(".penwold-doc-row .penwold-row-main").nth(1).click();
  await editorText().locator("p").first().waitFor();
}

before(async () => {
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1500, height: 950 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Page Writer", email: newEmail("page") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Explore a sample project" }).first().click();
  await page.locator(".penwold-status-line").getByText("Sample project ready", { exact: true }).waitFor({ timeout: 15_000 });
  await openAChapter();
});

after(async () => {
  await browser?.close();
});

test("writing preferences change the editor's measured line length and font, and come back from the account", async () => {
  const before = await measure();
  await page.getByRole("button", { name: "Writing preferences" }).click();
  await sheet().waitFor();

  await slide("columnWidth", 50);
  await page.waitForFunction((w) => document.querySelector(".penwold-main-pane .penwold-editor").getBoundingClientRect().width < w - 40, before.column);
  const narrow = await measure();
  assert.ok(narrow.widest <= narrow.column + 1, JSON.stringify(narrow));
  await slide("maxTextWidth", 480);
  await page.waitForFunction(() => document.querySelector(".penwold-main-pane .penwold-editor").getBoundingClientRect().width <= 480.5);

  await sheet().locator('[data-pref="fontPreset"]').selectOption("mono");
  await sheet().locator('[data-pref="paragraphStyle"]').selectOption("web");
  const mono = await measure();
  assert.match(mono.font, /SFMono-Regular/);
  assert.notEqual(Math.round(mono.textWidth), Math.round(before.textWidth));
  assert.equal(mono.indent, "0px");
  assert.equal(before.indent !== "0px", true, "the book style indents by default");
  await shot("01-preferences");

  // The device forgets; the account's settings bring them back.
  await page.waitForTimeout(1500);
  await page.evaluate(() => localStorage.removeItem("penwold:writing-preferences:v1"));
  await page.reload();
  await openAChapter();
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".penwold-main-pane .penwold-editor")).fontFamily.includes("SFMono-Regular"), null, { timeout: 15_000 });
  const again = await measure();
  assert.ok(again.column <= 480.5, JSON.stringify(again));
});

test("a daily goal of 1,000 words fills its ring as the writer types", async () => {
  const ring = page.locator(".penwold-head-buttons .penwold-goal-button");
  await ring.click();
  await desk().getByText("Project target").waitFor();
  await desk().locator("select").nth(1).selectOption("duration");
  await desk().locator('input[type="number"]').first().fill("1000");
  await desk().locator('input[type="number"]').nth(1).fill("1");
  await desk().getByRole("button", { name: "Set goal" }).click();
  await desk().getByRole("button", { name: "Update goal" }).waitFor();
  await page.waitForFunction(() => document.querySelector(".penwold-head-buttons .penwold-goal-button")?.dataset.progress === "0");
  assert.match(await ring.getAttribute("aria-label"), /^0% · 0 of 1,000 words since this goal started$/);

  await editorText().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  const words = Array.from({ length: 60 }, (_, i) => `word${i}`).join(" ");
  await page.keyboard.type(words, { delay: 0 });
  await page.waitForFunction(() => Number(document.querySelector(".penwold-head-buttons .penwold-goal-button")?.dataset.progress) >= 6, null, { timeout: 20_000 });
  assert.match(await ring.getAttribute("aria-label"), /^6% · 60 of 1,000 words/);
  await shot("02-goal");
});

test("a checklist item is added on the Desk and checked off", async () => {
  await page.locator(".penwold-doc-row .penwold-row-main").nth(1).click();
  await desk().locator('[data-desk-row="checklist"]').click();
  await desk().getByRole("button", { name: "Add", exact: true }).click();
  await desk().getByPlaceholder("What to check…").fill("Are there really nine keys?");
  await desk().getByPlaceholder("What to check…").press("Enter");
  const row = desk().locator(".penwold-checklist-row", { hasText: "Are there really nine keys?" });
  await row.waitFor();
  await desk().getByText("1 open item").waitFor();
  await row.click();
  await desk().locator(".penwold-checklist-item select").nth(1).selectOption("resolved");
  await desk().locator(".penwold-desk-back", { hasText: "Checklist" }).click();
  await desk().getByText("Nothing to check").waitFor();
  await desk().getByText("1 done · show").waitFor();
  await shot("03-checklist");
});

test("the statistics show what was written today as a streak", async () => {
  await desk().locator(".penwold-desk-back", { hasText: "Editorial Desk" }).click();
  await desk().locator('[data-desk-row="stats"]').click();
  await desk().getByText("Reading time").first().waitFor();
  await desk().locator('[data-streak="current"]').getByText("Current streak: 1 day", { exact: true }).waitFor({ timeout: 15_000 });
  const today = await desk().locator(".penwold-history-day[data-date]").last().getAttribute("data-level");
  assert.notEqual(today, "0");
  await shot("04-streak");
});
