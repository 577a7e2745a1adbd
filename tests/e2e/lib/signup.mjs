// A new writer signed up through the service's own pages in a Playwright page:
// the browser suites and the benchmarks share it. It takes the page and
// imports nothing, so it works with whichever playwright-core the importing
// package brings.

/** A fresh address for a new account. */
export function newEmail(tag) {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.test`;
}

/**
 * From the app's sign-in screen at `origin` to "Create account"; the caller
 * waits for what it needs next.
 */
export async function signUpNewWriter(page, origin, { name, email, password = "a long enough password" }) {
  await page.goto(`${origin}/`);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL((url) => url.pathname === "/oauth/authorize");
  await page.getByRole("link", { name: /create an account/i }).click();
  await page.getByLabel("Name").fill(name);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel(/Password/).fill(password);
  await page.getByRole("button", { name: "Create account" }).click();
}
