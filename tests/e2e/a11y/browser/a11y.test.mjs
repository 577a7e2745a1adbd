// The screens a writer meets, in both themes and in a narrow window, audited
// by axe-core against the WCAG 2.1 A and AA rules: any violation fails, named
// with the elements it was found on.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const WCAG = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
let browser;

before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** The violations on the page as it is, one line each. */
async function audit(page) {
  // axe runs in the page; the page's own policy allows no inline script, so the context bypasses it.
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(async (tags) => window.axe.run(document, { runOnly: { type: "tag", values: tags } }), WCAG);
  return result.violations.map(
    (v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => n.target.join(" ")).join(" | ")} — ${v.nodes[0]?.failureSummary?.split("\n").slice(1).join(" ").trim()}`,
  );
}

const found = [];
async function check(page, screen) {
  const violations = await audit(page);
  for (const line of violations) found.push(`${screen}: ${line}`);
}

async function writerPage({ width = 1280, height = 840 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, bypassCSP: true });
  return context.newPage();
}

test("the sign-in screen and the service's own pages", async () => {
  const page = await writerPage();
  await page.goto(`${origin}/`);
  await page.getByRole("button", { name: "Sign in" }).waitFor();
  await check(page, "sign-in screen");
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL((url) => url.pathname === "/oauth/authorize");
  await check(page, "the service's sign-in page");
  await page.getByRole("link", { name: /create an account/i }).click();
  await page.getByLabel("Name").waitFor();
  await check(page, "the service's create-account page");
  await page.context().close();
  assert.deepEqual(found, []);
});

for (const theme of ["Light mode", "Dark mode"]) {
  test(`the workspace in ${theme.toLowerCase()}`, async () => {
    found.length = 0;
    const page = await writerPage();
    await signUpNewWriter(page, origin, { name: "Ada Writer", email: newEmail("a11y") });
    await page.getByRole("button", { name: "Start a project" }).first().waitFor();
    await page.getByRole("button", { name: theme }).click();
    await check(page, "no project");
    await page.getByRole("button", { name: "Start a project" }).first().click();
    await page.getByLabel("Project name").waitFor();
    await check(page, "the new-project dialog");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Explore a sample project" }).click();
    await page.locator(".penwold-doc-row").first().waitFor();
    await page.waitForTimeout(500);
    await check(page, "the brief");
    await page.locator(".penwold-doc-row").first().click();
    await page.locator(".penwold-editor").first().waitFor();
    await check(page, "a chapter");
    for (const tab of ["Characters", "Charter"]) {
      await page.locator(".penwold-system-group button", { hasText: tab }).click();
      await page.locator(".penwold-main-pane .penwold-card-page").waitFor();
      await check(page, `the ${tab.toLowerCase()} page`);
    }
    await page.locator(".penwold-sidebar-footer").getByRole("button", { name: "Open Trash" }).click();
    await page.getByRole("dialog").waitFor();
    await check(page, "the Trash");
    await page.keyboard.press("Escape");
    await page.locator(".penwold-sidebar-footer").getByRole("button", { name: /^News/ }).click();
    await page.getByRole("dialog").waitFor();
    await check(page, "the News panel");
    await page.keyboard.press("Escape");
    await page.context().close();
    assert.deepEqual(found, []);
  });
}

test("a narrow window and its sheets", async () => {
  found.length = 0;
  const page = await writerPage({ width: 700, height: 800 });
  await signUpNewWriter(page, origin, { name: "Nell Narrow", email: newEmail("a11y-narrow") });
  await page.getByRole("button", { name: "Explore a sample project" }).click();
  await page.locator(".penwold-editor").first().waitFor();
  await page.waitForTimeout(500);
  await check(page, "narrow brief");
  await page.getByRole("button", { name: "Projects" }).click();
  await page.getByRole("dialog", { name: "Projects and documents" }).waitFor();
  await check(page, "the projects sheet");
  await page.context().close();
  assert.deepEqual(found, []);
});
