// A new writer finds the workspace laid out across the window: columns that
// resize and collapse into rails, focus mode, the theme, the narrow bar with
// its sheets, the feedback dialog, and settings that follow the writer into
// a fresh browser after signing in.
//
// With PENWOLD_E2E_SHOTS set to a folder, the suite also saves the four
// screenshots kept in docs/screenshots there.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const shots = process.env.PENWOLD_E2E_SHOTS;
const email = newEmail("shell");
const password = "a long enough password";
let browser;
let context;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`), animations: "disabled" });
}

const shell = () => page.locator(".penwold-shell");
const status = () => page.locator(".penwold-status-line");
const isDark = (p = page) => p.evaluate(() => document.documentElement.classList.contains("dark"));

/** The rendered width of the left column, in pixels. */
const leftWidth = () => page.locator(".penwold-shell-left").evaluate((el) => el.getBoundingClientRect().width);

async function waitForShellReady(p = page) {
  await p.locator('.penwold-shell[data-ready="true"]').waitFor({ timeout: 15_000 });
  await p.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached" });
}

async function signIn(p, { create }) {
  await p.goto(`${origin}/`);
  await p.getByRole("button", { name: "Sign in" }).click();
  await p.waitForURL((url) => url.pathname === "/oauth/authorize");
  if (create) {
    await p.getByRole("link", { name: /create an account/i }).click();
    await p.getByLabel("Name").fill("Shell Writer");
  }
  await p.getByLabel("Email").fill(email);
  await p.getByLabel(/Password/).fill(password);
  await p.getByRole("button", { name: create ? "Create account" : "Sign in" }).click();
  await waitForShellReady(p);
}

/** Waits until the settings record went out and the account kept it. */
async function waitForSettingsSaved() {
  await status().getByText("Saved settings", { exact: true }).waitFor();
}

before(async () => {
  browser = await launch();
  context = await browser.newContext({ viewport: { width: 1280, height: 840 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signIn(page, { create: true });
  // The sample gives the shell a project with documents to show.
  await page.getByRole("button", { name: "Explore a sample project" }).first().click();
  await status().getByText("Sample project ready", { exact: true }).waitFor({ timeout: 15_000 });
});

after(async () => {
  await browser?.close();
});

test("the grid fills the window: sidebar, top bar, main pane and the Desk", async () => {
  const template = await shell().evaluate((el) => el.style.getPropertyValue("--penwold-workspace-columns"));
  assert.equal(template, "clamp(320px, 23vw, 480px) 0px minmax(0, 1fr) 0px clamp(280px, 20vw, 380px)");
  // 23vw of 1280 is 294 px: the 320 px minimum holds.
  assert.equal(Math.round(await leftWidth()), 320);
  await page.locator(".penwold-topbar").getByRole("group", { name: "Theme mode" }).waitFor();
  await page.getByRole("button", { name: "Collapse Editorial Desk" }).waitFor();
  for (const region of [".penwold-topbar", ".penwold-sidebar-header", ".penwold-desk-strip"]) {
    assert.equal(await page.locator(region).getAttribute("data-window-drag-region"), "", `${region} moves the window`);
  }
  // The sample opens on its brief; a document puts the editor in the main pane.
  // On the row's left end: its action buttons float over the right.
  await page.locator(".penwold-doc-row .penwold-row-main").first().click({ position: { x: 12, y: 10 } });
  await page.locator(".penwold-doc-row.is-current").waitFor();
  await page.locator(".penwold-main-pane .penwold-editor-pane").waitFor();
  await shot("workspace-light");
});

test("a resized column keeps its width across a reload", async () => {
  const handle = page.getByRole("separator", { name: "Resize navigation" });
  const box = await handle.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + 200;
  await page.mouse.move(x, y);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).userSelect), "none", "no text selection while dragging");
  await page.mouse.move(x + 80, y, { steps: 4 });
  await page.mouse.move(x + 160, y, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => document.documentElement.style.cursor), "", "the cursor is back");
  const widened = await leftWidth();
  assert.ok(Math.abs(widened - 480) <= 2, `the column followed the pointer (${widened})`);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("penwold:workspace-layout:v3")).state.leftWidth);
  assert.equal(stored, 37.5, "stored as a share of the window width");
  // The account's copy is laid over the device's at start, so let it arrive first.
  await waitForSettingsSaved();

  await page.reload();
  await waitForShellReady();
  assert.ok(Math.abs((await leftWidth()) - widened) <= 1, "the width survived the reload");
});

test("both sides collapse into rails, and the rails bring them back", async () => {
  await page.getByRole("button", { name: "Collapse navigation" }).click();
  await page.getByRole("button", { name: "Collapse Editorial Desk" }).click();
  const rail = page.getByRole("navigation", { name: "Navigation" });
  await rail.getByRole("button", { name: "Send feedback" }).waitFor();
  await rail.getByRole("link", { name: "Help and docs" }).waitFor();
  assert.equal(await rail.getByRole("button", { name: "Expand navigation" }).first().getAttribute("title"), "Penwold — expand navigation");
  const template = await shell().evaluate((el) => el.style.getPropertyValue("--penwold-workspace-columns"));
  assert.equal(template, "60px 0px minmax(0, 1fr) 0px 60px");
  assert.equal(await page.getByRole("separator", { name: "Resize navigation" }).getAttribute("aria-disabled"), "true", "no resizing beside a rail");

  const right = page.getByRole("navigation", { name: "Editorial Desk" });
  await right.getByRole("button", { name: "AI API keys" }).waitFor();
  await right.getByRole("button", { name: "Open Penwold AI" }).click();
  await page.getByRole("region", { name: "Penwold AI" }).waitFor();
  await page.getByRole("button", { name: "Collapse Editorial Desk" }).waitFor();

  await rail.getByRole("button", { name: "Expand navigation" }).first().click();
  await page.getByRole("navigation", { name: "Library" }).waitFor();
  await page.getByRole("button", { name: "Collapse Editorial Desk" }).click();
  await page.getByRole("navigation", { name: "Editorial Desk" }).getByRole("button", { name: "Expand Editorial Desk" }).click();
  await page.getByRole("region", { name: "Editorial Desk" }).waitFor();
});

test("focus mode floats the main pane; Escape and the close button leave it", async () => {
  await page.locator(".penwold-doc-row.is-current").waitFor();
  for (const leave of ["Escape", "Escape in the text", "button"]) {
    // The editor's own button asks the shell for focus mode.
    await page.locator(".penwold-main-pane").getByRole("button", { name: "Focus mode" }).click();
    const panel = page.locator(".penwold-main-pane.penwold-focus-panel");
    await panel.waitFor();
    assert.equal(await page.locator(".penwold-topbar").count(), 0, "the top bar is hidden");
    await page.locator(".penwold-focus-backdrop").waitFor();
    const box = await panel.boundingBox();
    assert.ok(Math.abs(box.x - 64) <= 1 && Math.abs(box.width - 1152) <= 1, `5% in from each side (${box.x}, ${box.width})`);
    if (leave === "Escape") {
      await shot("focus-mode");
      await page.keyboard.press("Escape");
    } else if (leave === "Escape in the text") {
      await panel.locator(".ProseMirror").click();
      await page.keyboard.press("Escape");
    } else await page.getByRole("button", { name: "Exit focus mode" }).click();
    await panel.waitFor({ state: "detached" });
    await page.locator(".penwold-topbar").waitFor();
    if (leave === "Escape in the text") {
      assert.equal(await page.evaluate(() => document.activeElement?.closest(".ProseMirror") !== null), true, "the caret stays in the text");
    }
  }
});

test("the theme switch goes dark and back", async () => {
  const themes = page.getByRole("group", { name: "Theme mode" });
  await themes.getByRole("button", { name: "Dark mode" }).click();
  assert.equal(await isDark(), true);
  assert.equal(await themes.getByRole("button", { name: "Dark mode" }).getAttribute("aria-pressed"), "true");
  assert.equal(await page.evaluate(() => document.documentElement.style.colorScheme), "dark");
  await shot("workspace-dark");
  await themes.getByRole("button", { name: "Light mode" }).click();
  assert.equal(await isDark(), false);
  // System follows the browser's preference.
  await page.emulateMedia({ colorScheme: "dark" });
  await themes.getByRole("button", { name: "System theme" }).click();
  assert.equal(await isDark(), true);
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
  await themes.getByRole("button", { name: "Light mode" }).click();
});

test("at 700 pixels the narrow bar and its sheets take over", async () => {
  await page.setViewportSize({ width: 700, height: 800 });
  const bar = page.locator(".penwold-narrow-bar");
  await bar.waitFor();
  assert.equal(Math.round((await bar.boundingBox()).height), 48);
  assert.equal(await page.locator(".penwold-shell-left").count(), 0, "no side columns");
  await bar.getByText("Write quietly.").waitFor();

  await bar.getByRole("button", { name: "Projects", exact: true }).click();
  const navigation = page.getByRole("dialog", { name: "Projects and documents" });
  await navigation.waitFor();
  assert.equal(Math.round((await navigation.boundingBox()).width), 616, "88% of the width");
  // Choosing a document closes the sheet.
  await navigation.locator(".penwold-doc-row .penwold-row-main").first().click({ position: { x: 12, y: 10 } });
  await navigation.waitFor({ state: "detached" });

  await bar.getByRole("button", { name: "Editorial Desk" }).click();
  const desk = page.getByRole("dialog", { name: "Editorial Desk" });
  await desk.waitFor();
  assert.equal(Math.round((await desk.boundingBox()).width), 630, "90% of the width");
  await page.keyboard.press("Escape");
  await desk.waitFor({ state: "detached" });

  // The project tab menu: from document mode to a tab and home again.
  await bar.getByRole("button", { name: "Project", exact: true }).click();
  await page.getByRole("menu", { name: "Project tabs" }).getByRole("menuitem", { name: /^Characters/ }).click();
  await page.locator('.penwold-main-pane [data-project-tab="characters"]').waitFor();
  await bar.getByRole("button", { name: "Characters" }).click();
  await page.getByRole("menuitem", { name: "Project", exact: true }).click();
  await page.locator(".penwold-editor-pane").first().waitFor();
  await shot("narrow-light");

  // In focus mode the close button keeps clear of the editor's toolbar.
  await page.locator(".penwold-main-pane").getByRole("button", { name: "Focus mode" }).click();
  const exit = await page.getByRole("button", { name: "Exit focus mode" }).boundingBox();
  const redo = await page.locator(".penwold-main-pane").getByRole("button", { name: "Redo" }).boundingBox();
  await shot("narrow-focus");
  const apart = redo.x + redo.width + 8 <= exit.x || redo.y >= exit.y + exit.height || redo.y + redo.height <= exit.y;
  assert.ok(apart, `Redo (${JSON.stringify(redo)}) stays clear of the close button (${JSON.stringify(exit)})`);
  await page.getByRole("button", { name: "Exit focus mode" }).click();

  // Writing in a narrow window: the small-screen toolbar leaves the title in view.
  await page.locator(".penwold-main-pane .ProseMirror").click();
  const toolbar = page.locator(".penwold-small-toolbar");
  await toolbar.waitFor();
  const tools = await toolbar.boundingBox();
  const titleBox = await page.getByLabel("Document title").boundingBox();
  await shot("narrow-writing");
  assert.ok(titleBox.y >= tools.y + tools.height, `the title (${JSON.stringify(titleBox)}) is below the toolbar (${JSON.stringify(tools)})`);
  await page.evaluate(() => document.activeElement?.blur());
  await toolbar.waitFor({ state: "detached" });
  await bar.waitFor();

  // The one-button theme toggle cycles light, dark, system.
  const toggle = bar.locator(".penwold-theme-toggle");
  assert.equal(await toggle.getAttribute("aria-label"), "Theme: Light. Switch to Dark");
  await toggle.click();
  assert.equal(await toggle.getAttribute("aria-label"), "Theme: Dark. Switch to System");
  assert.equal(await isDark(), true);
  await bar.getByRole("button", { name: "Projects", exact: true }).click();
  await shot("narrow-dark");
  await page.keyboard.press("Escape");
  await toggle.click();
  await toggle.click();
  assert.equal(await toggle.getAttribute("aria-label"), "Theme: Light. Switch to Dark");
  await page.setViewportSize({ width: 1280, height: 840 });
  await page.locator(".penwold-shell.is-desktop").waitFor();
});

test("feedback is sent with its context and the reply is shown", async () => {
  await page.locator(".penwold-sidebar-footer").getByRole("button", { name: "Send feedback" }).click();
  const dialog = page.getByRole("dialog", { name: "Tell us what happened" });
  await dialog.waitFor();
  const send = dialog.getByRole("button", { name: "Send feedback" });
  assert.equal(await send.isDisabled(), true, "nothing to send yet");
  await dialog.getByText("Idea", { exact: true }).click();
  await dialog.getByPlaceholder("What happened, or what would make Penwold better?").fill("The rails could show my word count.");
  const posted = page.waitForRequest((request) => request.url().endsWith("/api/v1/feedback") && request.method() === "POST");
  await send.click();
  const body = (await posted).postDataJSON();
  assert.equal(body.type, "idea");
  assert.equal(body.context.included, true);
  assert.deepEqual(Object.keys(body.context.workspace).sort(), ["documentId", "documentTitle", "mode", "projectId", "projectName", "projectTab"]);
  assert.deepEqual(body.context.app.viewport, { width: 1280, height: 840 });
  await dialog.getByText("Feedback captured locally. Configure email delivery to receive it in your inbox.").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
});

test("settings follow the writer to another browser after sign-in", async () => {
  await page.getByRole("group", { name: "Theme mode" }).getByRole("button", { name: "Dark mode" }).click();
  await waitForSettingsSaved();
  const fresh = await browser.newContext({ viewport: { width: 1280, height: 840 } });
  try {
    const other = await fresh.newPage();
    other.setDefaultTimeout(10_000);
    await signIn(other, { create: false });
    assert.equal(await isDark(other), true, "the dark theme came with the account");
    const leftShare = await other.evaluate(() => JSON.parse(localStorage.getItem("penwold:workspace-layout:v3")).state.leftWidth);
    assert.equal(leftShare, 37.5, "and so did the column width");
  } finally {
    await fresh.close();
  }
  await page.getByRole("group", { name: "Theme mode" }).getByRole("button", { name: "Light mode" }).click();
});
