// A new writer keeps the sample project's story bible: adds a character with
// an alias and a passage from chapter 2, opens the passage in its chapter,
// merges two characters, writes the brief and marks it Final, adds a period,
// a charter rule and a source, reloads, and finds everything again.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const shots = process.env.PENWOLD_E2E_SHOTS;
const PASSAGE = "The council room smelled of wet wool and lamp oil";
let browser;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `bible-${name}.png`) });
}

/** Runs an action and waits until the status line has shown `text`. */
async function reports(text, action) {
  await page.evaluate(() => {
    const seen = [];
    window.__penwoldStatuses = seen;
    window.__penwoldStatusWatch?.disconnect();
    const read = () => document.querySelector(".penwold-status-line .penwold-status-text")?.textContent ?? "";
    window.__penwoldStatusWatch = new MutationObserver(() => {
      const now = read();
      if (seen.at(-1) !== now) seen.push(now);
    });
    window.__penwoldStatusWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await action();
  try {
    await page.waitForFunction((want) => window.__penwoldStatuses.includes(want), text, { timeout: 15_000 });
  } catch (error) {
    const seen = await page.evaluate(() => window.__penwoldStatuses);
    throw new Error(`the status line never said ${JSON.stringify(text)}: ${JSON.stringify(seen)}`, { cause: error });
  }
}

const systemEntry = (label) => page.locator(".penwold-system-group button", { hasText: label });
const cardList = () => page.locator(".penwold-card-list");
const editor = () => page.locator(".penwold-main-pane .penwold-card-editor");
const field = (label) => editor().getByLabel(label, { exact: true });

/** Types into a card field and leaves it, which saves it. */
async function fillField(label, text, saved) {
  await reports(saved, async () => {
    await field(label).fill(text);
    await field(label).press("Tab");
  });
}

async function openTab(label) {
  await systemEntry(label).click();
  await page.locator(".penwold-main-pane .penwold-card-page").waitFor();
}

before(async () => {
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Bible Writer", email: newEmail("bible") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Explore a sample project" }).first().click();
  await page.locator(".penwold-status-line").getByText("Sample project ready", { exact: true }).waitFor({ timeout: 15_000 });
});

after(async () => {
  await browser?.close();
});

test("a character with an alias and a passage that opens in its chapter", async () => {
  await openTab("Characters");
  await cardList().getByText("Idra Sallow").waitFor();
  await cardList().getByRole("button", { name: "Create character" }).click();
  await editor().getByText("Untitled", { exact: true }).waitFor();
  await fillField("Name", "Idra", "Saved character");
  await fillField("Aliases", "  The Lamplighter \n\n", "Saved aliases");
  assert.equal(await field("Aliases").inputValue(), "The Lamplighter");

  await editor().getByRole("button", { name: "Evidence (0)" }).click();
  await editor().getByLabel("Quoted passage").fill(PASSAGE);
  await editor().getByLabel("Passage document").selectOption({ label: "Chapter 2: The Council Room" });
  await reports("Added evidence", () => editor().getByRole("button", { name: "Add evidence" }).click());
  await editor().getByRole("button", { name: "Evidence (1)" }).waitFor();
  await shot("01-character");

  // The passage opens its chapter and is found there.
  await reports("Evidence found", () => editor().locator(".penwold-evidence-open").first().click());
  await page.locator(".penwold-main-pane .penwold-editor").getByText(PASSAGE).waitFor();
  assert.equal(await page.getByLabel("Document title").inputValue(), "Chapter 2: The Council Room");
  await shot("02-passage");
});

test("merging the sample's character into the new one keeps its name as an alias", async () => {
  await openTab("Characters");
  await cardList().locator(".penwold-card-row", { has: page.locator(".penwold-card-row-name", { hasText: /^Idra$/ }) }).locator(".penwold-card-row-main").click();
  await editor().locator("h1", { hasText: /^Idra$/ }).waitFor();
  await editor().getByLabel("Merge duplicate", { exact: true }).last().selectOption({ label: "Idra Sallow" });
  await editor().getByRole("button", { name: "Merge", exact: true }).click();
  const confirm = page.getByRole("alertdialog");
  await confirm.getByText('Merge "Idra Sallow" into "Idra"?').waitFor();
  await reports("Merged characters", () => confirm.getByRole("button", { name: "Merge" }).click());
  await cardList().locator(".penwold-card-row").nth(0).waitFor();
  assert.equal(await cardList().locator(".penwold-card-row").count(), 1);
  // The sample's own alias "the lamplighter" is the same alias and is kept once.
  assert.equal(await field("Aliases").inputValue(), "The Lamplighter\nIdra Sallow");
  await shot("03-merged");
});

test("the brief is written and marked Final", async () => {
  await systemEntry("Brief").click();
  const text = page.locator(".penwold-main-pane .penwold-editor");
  await text.waitFor();
  await reports("Saving document...", async () => {
    await text.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("It must stay small and kind.");
  });
  await reports("Saved brief status", () => page.locator(".penwold-brief-settings").getByLabel("Status").selectOption("canon"));
  await page.locator(".penwold-brief-settings").getByText("Settled direction.", { exact: false }).waitFor();
  await shot("04-brief");
});

test("a period, a charter rule and a source", async () => {
  await openTab("Periods");
  await cardList().getByRole("button", { name: "Create period" }).click();
  await editor().getByText("Untitled period", { exact: true }).waitFor();
  await fillField("Name", "The winter of the vote", "Saved");

  await openTab("Charter");
  await cardList().getByRole("button", { name: "Create rule" }).click();
  await editor().getByText("Watchlist", { exact: true }).waitFor();
  await fillField("Title", "Close third", "Saved Charter item");
  await fillField("Rule", "Always with Idra, never inside anyone else.", "Saved Charter item");
  await editor().getByText("57/280").waitFor();

  await openTab("Sources");
  await cardList().getByRole("button", { name: "Create source" }).click();
  await editor().getByText("User source", { exact: true }).waitFor();
  await fillField("Title", "Gas lighting in canal towns", "Saved");
  await fillField("Year", "1911", "Saved");
  await shot("05-source");
});

test("after a reload everything is there", async () => {
  await page.reload();
  await page.locator(".penwold-shell[data-ready='true']").waitFor({ timeout: 15_000 });
  await openTab("Characters");
  assert.deepEqual(await cardList().locator(".penwold-card-row-name").allInnerTexts(), ["Idra"]);
  assert.equal(await field("Aliases").inputValue(), "The Lamplighter\nIdra Sallow");
  await editor().getByRole("button", { name: /^Evidence \(\d+\)$/ }).click();
  await editor().getByText(PASSAGE).waitFor();

  await openTab("Periods");
  assert.deepEqual(await cardList().locator(".penwold-card-row-name").allInnerTexts(), ["The winter of the vote"]);
  await openTab("Charter");
  assert.deepEqual(await cardList().locator(".penwold-card-row-name").allInnerTexts(), ["Close third"]);
  assert.equal(await field("Rule").inputValue(), "Always with Idra, never inside anyone else.");
  await openTab("Sources");
  assert.equal(await field("Year").inputValue(), "1911");

  await systemEntry("Brief").click();
  await page.locator(".penwold-main-pane .penwold-editor").getByText("It must stay small and kind.").waitFor();
  assert.equal(await page.locator(".penwold-brief-settings").getByLabel("Status").inputValue(), "canon");
  await systemEntry("Brief").locator(".penwold-brief-final").waitFor();
  await shot("06-reloaded");
});
