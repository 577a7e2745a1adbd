// Debian's Chromium driven through playwright-core, headless.
import { chromium } from "playwright-core";
import { FORMATTED_FIRST_SCRIPT } from "./formatted-first.mjs";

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

/**
 * Chromium for a suite. Every context it makes starts its writers in the
 * formatted view (formatted-first.mjs) unless `formattedFirst` is false.
 */
export async function launch({ formattedFirst = true } = {}) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  if (!formattedFirst) return browser;
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    await context.addInitScript(FORMATTED_FIRST_SCRIPT);
    return context;
  };
  return browser;
}

/** The service under test, started by run.sh. */
export function serviceOrigin() {
  const origin = process.env.PENWOLD_SERVICE_ORIGIN;
  if (!origin) throw new Error("PENWOLD_SERVICE_ORIGIN is not set; run the suite through run.sh");
  return origin;
}

export { newEmail, signUpNewWriter } from "./signup.mjs";
