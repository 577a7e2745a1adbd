// Debian's Chromium through playwright-core, and a writer signed up through
// the service's own pages, with the bearer token the page then sends.
import { chromium } from "playwright-core";
import { newEmail, signUpNewWriter } from "../../tests/e2e/lib/signup.mjs";
import { CHROMIUM, isRoot } from "./common.mjs";

export { newEmail };

export const chromiumArgs = [
  "--disable-quic",
  "--no-first-run",
  "--no-default-browser-check",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  ...(isRoot ? ["--no-sandbox"] : []),
];

export function launch({ headless = true, args = [] } = {}) {
  return chromium.launch({ executablePath: CHROMIUM, headless, args: [...chromiumArgs, "--disable-gpu", ...args] });
}

/**
 * Signs a new writer up on the service's web page in `page` and answers the
 * access token the page's own API requests carry.
 */
export async function signUp(page, origin, { name = "Bench Writer", email = newEmail("bench"), password = "a long enough password" } = {}) {
  let token;
  const seen = new Promise((resolve) => {
    page.on("request", (request) => {
      const header = request.headers().authorization;
      if (!token && header?.startsWith("Bearer ") && new URL(request.url()).pathname.startsWith("/api/v1/")) {
        token = header.slice("Bearer ".length);
        resolve(token);
      }
    });
  });
  await signUpNewWriter(page, origin, { name, email, password });
  const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error("the page sent no bearer token after signing up")), 20_000));
  return Promise.race([seen, timeout]);
}

/** A small client for the service's API with a bearer token. */
export function api(origin, token) {
  return async function call(method, path, body) {
    const response = await fetch(origin + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text.slice(0, 200)}`);
    return text ? JSON.parse(text) : undefined;
  };
}
