// Debian's Chromium driven through playwright-core, headless.
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.PENWOLD_CHROMIUM ?? "/usr/bin/chromium";

const args = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
// Chromium's sandbox cannot start as root (containers, CI); anywhere else it stays on.
if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");

export function launch() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

/** The service under test, started by run.sh. */
export function serviceOrigin() {
  const origin = process.env.PENWOLD_SERVICE_ORIGIN;
  if (!origin) throw new Error("PENWOLD_SERVICE_ORIGIN is not set; run the suite through run.sh");
  return origin;
}

/** A fresh address for a new account. */
export function newEmail(tag) {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.test`;
}

/**
 * Signs a new writer up through the service's own pages, from the app's
 * sign-in screen to "Create account"; the caller waits for what it needs next.
 */
export async function signUpNewWriter(page, origin, name, email) {
  await page.goto(`${origin}/`);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL((url) => url.pathname === "/oauth/authorize");
  await page.getByRole("link", { name: /create an account/i }).click();
  await page.getByLabel("Name").fill(name);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel(/Password/).fill("a long enough password");
  await page.getByRole("button", { name: "Create account" }).click();
}
