// Signing in on the web: the page on the service's own origin sends the
// browser to the service's sign-in pages, the /callback route finishes the
// exchange, and the refresh token stays in the service's HttpOnly cookie.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin } from "../../lib/browser.mjs";

const origin = serviceOrigin();
let browser;
let context;
let page;

// Records whether the sign-in screen was ever drawn since the page loaded.
function watchForSignInScreen() {
  window.__signInScreenSeen = false;
  new MutationObserver(() => {
    if (document.querySelector(".penwold-signin")) window.__signInScreenSeen = true;
  }).observe(document, { childList: true, subtree: true });
}

// The service's refresh cookie (its path is the token endpoint's).
async function refreshCookie() {
  return (await context.cookies()).find((cookie) => cookie.name === "penwold_refresh");
}

before(async () => {
  browser = await launch();
  context = await browser.newContext();
  page = await context.newPage();
  await page.addInitScript(watchForSignInScreen);
});

after(async () => {
  await browser?.close();
});

test("a new writer creates an account through the service's pages and lands in the workspace", async () => {
  await page.goto(`${origin}/`);
  await page.getByRole("heading", { name: "Enter your writing room." }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("penwold-native")), false);

  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL((url) => url.pathname === "/oauth/authorize");
  const authorize = new URL(page.url());
  assert.equal(authorize.searchParams.get("client_id"), "PenwoldWebApp001");
  assert.equal(authorize.searchParams.get("redirect_uri"), `${origin}/callback`);
  assert.equal(authorize.searchParams.get("code_challenge_method"), "S256");
  // The state and verifier wait in session storage until the callback.
  const pending = await page.evaluate(() => JSON.parse(sessionStorage.getItem("penwold.pendingSignIn") ?? "{}"));
  assert.equal(pending.state, authorize.searchParams.get("state"));

  await page.getByRole("link", { name: /create an account/i }).click();
  await page.getByLabel("Name").fill("Web Writer");
  await page.getByLabel("Email").fill(newEmail("web"));
  await page.getByLabel(/Password/).fill("a long enough password");
  await page.getByRole("button", { name: "Create account" }).click();

  try {
    await page.getByRole("heading", { name: "Your projects" }).waitFor({ timeout: 15_000 });
  } catch (error) {
    throw new Error(`${error.message}\nat ${page.url()}:\n${await page.locator("body").innerText()}`);
  }
  assert.equal(new URL(page.url()).pathname, "/", "the code leaves the address bar");
  // The splash leaves once the workspace is there.
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached" });
});

test("no refresh token reaches page storage or script-visible cookies", async () => {
  const refresh = await refreshCookie();
  assert.ok(refresh, "the service set its refresh cookie");
  assert.equal(refresh.httpOnly, true);
  assert.ok(refresh.value.length >= 20);

  const stored = await page.evaluate(() => {
    const dump = (storage) => Array.from({ length: storage.length }, (_, i) => `${storage.key(i)}=${storage.getItem(storage.key(i))}`);
    return { local: dump(localStorage), session: dump(sessionStorage), cookie: document.cookie };
  });
  for (const [where, text] of [
    ["localStorage", stored.local.join("\n")],
    ["sessionStorage", stored.session.join("\n")],
    ["document.cookie", stored.cookie],
  ]) {
    assert.ok(!text.includes(refresh.value), `${where} holds the refresh token`);
    assert.ok(!text.includes("penwold_refresh"), `${where} names the refresh cookie`);
  }
  assert.deepEqual(stored.session, [], "the sign-in's state and verifier are gone after the callback");
});

test("a reload stays signed in without showing the sign-in screen", async () => {
  const before = (await refreshCookie()).value;
  await page.reload();
  await page.getByRole("heading", { name: "Your projects" }).waitFor();
  assert.equal(await page.evaluate(() => window.__signInScreenSeen), false);
  const afterReload = (await refreshCookie()).value;
  assert.notEqual(afterReload, before, "the restore refreshed through the cookie, which rotated");
});

test("two tabs loading at once both stay signed in, with their token requests released together", async () => {
  // Every token request is held until two are waiting (or a few seconds
  // have passed, when the tabs take turns), then all go at once.
  const held = [];
  let holding = true;
  let bothHeld;
  const twoWaiting = new Promise((resolve) => (bothHeld = resolve));
  const tokenUrl = `${origin}/oauth/token`;
  await context.route(tokenUrl, async (route) => {
    if (!holding) return route.continue();
    held.push(route);
    if (held.length === 2) bothHeld();
  });
  const tabs = [await context.newPage(), await context.newPage()];
  try {
    await Promise.all(tabs.map((tab) => tab.goto(`${origin}/`)));
    await Promise.race([twoWaiting, new Promise((resolve) => setTimeout(resolve, 3_000))]);
    holding = false;
    await Promise.all(held.map((route) => route.continue()));
    for (const tab of tabs) await tab.getByRole("heading", { name: "Your projects" }).waitFor({ timeout: 15_000 });
    await context.unroute(tokenUrl);
    // The family survived: a reload of either tab is still signed in.
    await tabs[1].reload();
    await tabs[1].getByRole("heading", { name: "Your projects" }).waitFor();
  } finally {
    await context.unroute(tokenUrl).catch(() => undefined);
    for (const tab of tabs) await tab.close();
  }
});

test("signing out ends the cookie's session, and a reload stays signed out", async () => {
  // Sign out lives in the account menu.
  await page.getByRole("button", { name: "Account" }).first().click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Enter your writing room." }).waitFor();
  assert.equal(await refreshCookie(), undefined, "the service cleared its refresh cookie");
  await page.reload();
  await page.getByRole("heading", { name: "Enter your writing room." }).waitFor();
});

test("a browser without the cookie is signed out", async () => {
  const stranger = await browser.newContext();
  try {
    const other = await stranger.newPage();
    await other.goto(`${origin}/`);
    await other.getByRole("heading", { name: "Enter your writing room." }).waitFor();
  } finally {
    await stranger.close();
  }
});
