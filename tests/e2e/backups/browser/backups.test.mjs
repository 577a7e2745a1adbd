// A writer connects a (fake) Dropbox from the export menu, sees the daily
// backup made when the project is opened, backs up now, sees the backup
// listed, and disconnects.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const fake = process.env.PENWOLD_FAKE_DROPBOX_URL;
const shots = process.env.PENWOLD_E2E_SHOTS;
let browser;
let page;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `backups-${name}.png`) });
}

const dropbox = async () => (await fetch(`${fake}/_fake/state`)).json();
const backups = async () => ((await dropbox()).files["writer@dropbox.test"] ?? []).map((f) => f.path_display);

async function waitFor(check, what, ms = 15_000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const documents = () => page.getByRole("region", { name: "Documents" });
const exportMenu = () => page.getByRole("menu", { name: "Export" });

async function openExportMenu() {
  await documents().getByRole("button", { name: "Export" }).click();
  await exportMenu().getByRole("heading", { name: "Backup" }).waitFor();
}

async function closeExportMenu() {
  await page.keyboard.press("Escape");
  await exportMenu().waitFor({ state: "detached" });
}

before(async () => {
  assert.ok(fake, "run through run.sh, which starts the fake Dropbox");
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1360, height: 880 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Careful Writer", email: newEmail("backups") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Lantern Coast");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await page.getByRole("button", { name: "The Lantern Coast" }).first().click();
});

after(async () => {
  await browser?.close();
});

test("connect Dropbox, back up now, see the backup listed, disconnect", async () => {
  await openExportMenu();
  await shot("01-not-connected");
  await exportMenu().getByRole("menuitem", { name: "Connect Dropbox…" }).click();

  // Dropbox's (fake) consent page, then back to the workspace.
  await page.getByRole("heading", { name: "Allow Penwold to use your Dropbox?" }).waitFor();
  await page.getByRole("link", { name: "Allow" }).click();
  await page.waitForURL(`${origin}/`);
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "The Lantern Coast" }).first().click();

  // The project stayed selected: its daily backup is made.
  await waitFor(async () => (await backups()).length === 1, "the daily backup");

  await openExportMenu();
  await exportMenu().getByRole("menuitem", { name: "Disconnect Dropbox (writer@dropbox.test)" }).waitFor();
  await exportMenu().getByText("Last backup:").waitFor();
  await exportMenu().getByRole("menuitem", { name: "Back up to Dropbox" }).click();
  const saved = exportMenu().getByText(/^Saved to .* ✓$/);
  await saved.waitFor();
  await shot("02-saved");
  const listed = await backups();
  assert.equal(listed.length, 2);
  const line = await saved.textContent();
  assert.ok(listed.some((path) => line === `Saved to ${path} ✓`), `${line} names one of ${listed.join(", ")}`);
  assert.ok(listed.every((path) => path.endsWith(" The Lantern Coast.zip")));

  // Keep one: the next backup leaves only itself.
  const keep = exportMenu().getByLabel("Backups to keep");
  await keep.fill("1");
  await keep.press("Enter");
  await closeExportMenu();
  await openExportMenu();
  assert.equal(await exportMenu().getByLabel("Backups to keep").inputValue(), "1");
  await exportMenu().getByRole("menuitem", { name: "Back up to Dropbox" }).click();
  await exportMenu().getByText(/^Saved to .* ✓$/).waitFor();
  assert.equal((await backups()).length, 1);

  await exportMenu().getByRole("menuitem", { name: /^Disconnect Dropbox/ }).click();
  const confirm = page.getByRole("alertdialog", { name: "Disconnect Dropbox?" });
  await confirm.getByText("Existing backups stay in your Dropbox.").waitFor();
  await confirm.getByRole("button", { name: "Disconnect" }).click();
  await exportMenu().getByRole("menuitem", { name: "Connect Dropbox…" }).waitFor();
  await shot("03-disconnected");
  const state = await dropbox();
  assert.equal(state.revoked.length, 1);
  assert.equal((await backups()).length, 1, "the backups stay in Dropbox");
});
