#!/usr/bin/env node
// Stands in for the system browser as the host's URL opener. Given the
// authorization URL, it does what a writer does in the browser, over plain
// HTTP: it opens the service's sign-in page, creates an account there (or
// signs in with it), and follows the redirect to the host's loopback
// listener, agreeing on the consent page that follows. It waits for the test's go-ahead first, so that the test can
// look at the window while the sign-in is pending.
//
//   PENWOLD_E2E_DIR    where the go-ahead file ("go": "create" or "sign-in", then optionally an email) appears
//                      and the log (opener.log) is written
//   PENWOLD_E2E_EMAIL, PENWOLD_E2E_PASSWORD   the account
import { appendFileSync, existsSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";

const dir = process.env.PENWOLD_E2E_DIR;
const logFile = path.join(dir, "opener.log");
const log = (line) => appendFileSync(logFile, `${line}\n`);

const jar = new Map();
function remember(response) {
  for (const header of response.headers.getSetCookie()) {
    const [pair] = header.split(";");
    const eq = pair.indexOf("=");
    jar.set(pair.slice(0, eq).trim(), pair.slice(eq + 1).trim());
  }
}
function cookieHeader() {
  return [...jar].filter(([, value]) => value !== "").map(([name, value]) => `${name}=${value}`).join("; ");
}

async function request(url, init = {}) {
  const headers = { ...(init.headers ?? {}), ...(jar.size ? { Cookie: cookieHeader() } : {}) };
  const response = await fetch(url, { ...init, headers, redirect: "manual" });
  remember(response);
  return response;
}

const unescape = (text) =>
  text.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

// The fields of the form posting to `action`: its hidden inputs.
function formFields(html, action) {
  const start = html.indexOf(`action="${action}"`);
  if (start < 0) throw new Error(`the page has no form for ${action}`);
  const form = html.slice(start, html.indexOf("</form>", start));
  const fields = new URLSearchParams();
  for (const input of form.matchAll(/<input\b[^>]*>/g)) {
    const tag = input[0];
    if (!/type="hidden"/.test(tag)) continue;
    const name = /name="([^"]*)"/.exec(tag)?.[1];
    const value = /value="([^"]*)"/.exec(tag)?.[1] ?? "";
    if (name) fields.append(unescape(name), unescape(value));
  }
  return fields;
}

async function main() {
  const authorize = process.argv[2];
  log(`opened ${authorize}`);
  const go = path.join(dir, "go");
  while (!existsSync(go)) await new Promise((resolve) => setTimeout(resolve, 50));
  // "create" or "sign-in", optionally followed by the account's email (else PENWOLD_E2E_EMAIL).
  const [mode, email] = readFileSync(go, "utf8").trim().split(/\s+/);
  rmSync(go);

  const origin = new URL(authorize).origin;
  const signInPage = await request(authorize);
  if (signInPage.status !== 200) throw new Error(`the authorization page answered ${signInPage.status}`);
  let html = await signInPage.text();
  let action = "/oauth/sign-in";
  const fields = new URLSearchParams();
  if (mode === "create") {
    const link = /href="(\/oauth\/create-account[^"]*)"/.exec(html)?.[1];
    if (!link) throw new Error("the sign-in page offers no way to create an account");
    const createPage = await request(origin + unescape(link));
    html = await createPage.text();
    action = "/oauth/create-account";
    fields.set("name", "Desktop Writer");
  }
  for (const [name, value] of formFields(html, action)) fields.append(name, value);
  fields.set("email", email || process.env.PENWOLD_E2E_EMAIL);
  fields.set("password", process.env.PENWOLD_E2E_PASSWORD);

  let posted = await request(origin + action, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: fields.toString(),
  });
  // An app on this computer is only signed in once the writer agrees.
  if (posted.status === 200) {
    const consent = await posted.text();
    if (!consent.includes("Sign in to Penwold on this computer?")) {
      throw new Error(`${action} answered 200 without the consent step: ${consent.slice(0, 300)}`);
    }
    log("consent asked");
    const answer = formFields(consent, "/oauth/consent");
    answer.set("decision", "allow");
    posted = await request(`${origin}/oauth/consent`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: answer.toString(),
    });
  }
  const location = posted.headers.get("location");
  if (posted.status < 300 || posted.status > 399 || !location) {
    throw new Error(`${action} answered ${posted.status}: ${(await posted.text()).slice(0, 300)}`);
  }
  const callback = new URL(location, origin);
  log(`redirected to ${callback.origin}${callback.pathname}`);
  const delivered = await fetch(callback);
  log(`delivered ${delivered.status}`);
}

main().catch((error) => {
  log(`failed: ${error.message}`);
  process.exitCode = 1;
});
