// A writer deletes a chapter, undoes it, deletes it again, restores it from
// the Trash, then empties the Trash; the operator publishes news from the
// command line, and the writer sees the banner, reads the panel, and after a
// reload finds the dismissed banner gone while the critical one stays.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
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
  await page.screenshot({ path: join(shots, `notices-${name}.png`) });
}

function announce(...args) {
  return execFileSync(process.env.PENWOLD_SERVICE_BINARY, ["announce", ...args, "--data", process.env.PENWOLD_SERVICE_DATA_DIR], {
    encoding: "utf8",
  });
}

const rows = () => page.locator(".penwold-doc-row:not(.penwold-placeholder)");
const trashButton = () => page.locator(".penwold-sidebar-footer").getByRole("button", { name: "Open Trash" });
const trashDialog = () => page.getByRole("dialog", { name: /Trash|deleted/ });

before(async () => {
  browser = await launch();
  page = await (await browser.newContext({ viewport: { width: 1280, height: 840 } })).newPage();
  await signUpNewWriter(page, origin, { name: "Tess Trash", email: newEmail("notices") });
  await page.getByRole("button", { name: "Explore a sample project" }).click();
  await rows().first().waitFor();
});

after(async () => {
  await browser?.close();
});

test("a deleted chapter comes back by Undo and from the Trash, and the Trash empties", async () => {
  const chapter = rows().filter({ hasText: "Chapter 3: First Frost" });
  await chapter.hover();
  await chapter.getByRole("button", { name: "Delete document" }).click();
  const notice = page.locator(".penwold-undo-notice");
  await notice.getByText('"Chapter 3: First Frost" moved to Trash').waitFor();
  await notice.getByRole("button", { name: "Undo" }).click();
  await chapter.waitFor();

  await chapter.hover();
  await chapter.getByRole("button", { name: "Delete document" }).click();
  await chapter.waitFor({ state: "detached" });
  await trashButton().locator(".penwold-rail-badge", { hasText: "1" }).waitFor();
  await trashButton().click();
  await trashDialog().getByRole("heading", { name: "1 item deleted" }).waitFor();
  assert.equal(await trashDialog().locator(".penwold-trash-row-detail").textContent(), "The Lamplighter of Vell · today");
  await shot("trash");
  await trashDialog().getByRole("button", { name: 'Restore "Chapter 3: First Frost"' }).click();
  await trashDialog().getByRole("heading", { name: "Nothing in the Trash" }).waitFor();
  await chapter.waitFor();

  // Delete again and empty: the chapter is gone for good.
  await page.getByRole("button", { name: "Close" }).click();
  await chapter.hover();
  await chapter.getByRole("button", { name: "Delete document" }).click();
  await chapter.waitFor({ state: "detached" });
  await trashButton().click();
  await trashDialog().getByRole("button", { name: "Empty Trash" }).click();
  const confirm = page.getByRole("alertdialog").or(page.getByRole("dialog", { name: "Empty the Trash?" }));
  await confirm.getByText("1 item will be deleted forever. This cannot be undone.").waitFor();
  await confirm.getByRole("button", { name: "Empty Trash" }).click();
  await trashDialog().getByRole("heading", { name: "Nothing in the Trash" }).waitFor();
  await page.getByRole("button", { name: "Close" }).click();
  await page.reload();
  await trashButton().waitFor();
  assert.equal(await page.locator(".penwold-doc-row", { hasText: "Chapter 3: First Frost" }).count(), 0);
  assert.equal(await trashButton().locator(".penwold-rail-badge").count(), 0, "an empty Trash shows no count");
});

test("news from the operator: the banner, the panel, and marks that hold after a reload", async () => {
  announce("--title", "Release notes", "--body", "Find now works **across the project**.", "--starts", "2027-01-01");
  announce("--title", "Maintenance tonight", "--body", "Saves wait a few minutes.", "--severity", "warning");
  await page.reload();
  const banner = page.locator(".penwold-banner");
  await banner.getByRole("button", { name: "Maintenance tonight" }).waitFor();
  const newsButton = page.locator(".penwold-sidebar-footer").getByRole("button", { name: /^News/ });
  assert.equal(await newsButton.locator(".penwold-rail-badge").textContent(), "2");
  await shot("banner");
  await banner.getByRole("button", { name: "Dismiss announcement" }).click();
  await banner.getByRole("button", { name: "Release notes" }).waitFor();

  await banner.getByRole("button", { name: "Release notes" }).click();
  const panel = page.locator(".penwold-news");
  await panel.getByRole("heading", { name: "1 unread" }).waitFor();
  await panel.waitFor();
  assert.equal(await panel.locator(".penwold-news-title").count(), 2);
  await panel.locator(".penwold-news-body strong, .penwold-news-body [data-streamdown='strong']").first().waitFor();
  await shot("news");
  // "Don't show again" on the release notes.
  await panel.locator(".penwold-news-item", { hasText: "Release notes" }).getByRole("checkbox").click();
  await panel.locator(".penwold-news-item", { hasText: "Release notes" }).waitFor({ state: "detached" });
  await panel.getByRole("button", { name: "Close" }).click();

  const critical = announce("--title", "Service moving on Friday", "--body", "Export your work.", "--severity", "critical");
  const criticalId = /published (\S+)/.exec(critical)[1];
  await page.reload();
  await banner.getByRole("button", { name: "Service moving on Friday" }).waitFor();
  assert.equal(await banner.getByRole("button", { name: "Dismiss announcement" }).count(), 0);
  await banner.getByRole("button", { name: "Service moving on Friday" }).click();
  const titles = await page.getByRole("dialog").locator(".penwold-news-title").allTextContents();
  assert.deepEqual(titles, ["Service moving on Friday", "Maintenance tonight"], "the hidden item is gone");
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();

  announce("--end", criticalId);
  await page.reload();
  await page.locator(".penwold-sidebar-footer").waitFor();
  assert.equal(await banner.count(), 0, "the ended item and the dismissed one leave no banner");
});
