// A remembered session and a service that is down at start: the window says
// the service cannot be reached (no sign-in screen), the keychain keeps the
// token, and the workspace opens by itself once the service is back.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import { after } from "node:test";
import { Session, portAnswers, waitFor } from "../../lib/webdriver.mjs";
import { keychainGatedTests, keychainToken, signInThroughBrowser } from "../../lib/desktop-flow.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
const servicePort = 5290;

let session;
let restarted;
after(async () => {
  await session?.end();
  if (restarted && restarted.exitCode === null) {
    restarted.kill("SIGTERM");
    await once(restarted, "exit");
  }
});

const gated = keychainGatedTests("desktop with the service down", host);
const test = (name, body) => gated(name, { timeout: 180_000 }, body);

function screen() {
  return session.execute(`
    const unreachable = document.querySelector("[data-penwold-unreachable]");
    return {
      signIn: !!document.querySelector(".penwold-signin-button") && !unreachable,
      unreachable: unreachable ? unreachable.textContent : null,
      splash: !!document.querySelector('[role="status"][aria-label="Opening Penwold"]'),
      workspace: !!document.querySelector(".penwold-workspace"),
    };`);
}

async function launch() {
  await session?.end();
  session = await Session.start(host);
}

test("a session survives a service that is down at start and comes back once it answers", async () => {
  await launch();
  await waitFor(async () => (await screen()).signIn || null, "the sign-in screen");
  await signInThroughBrowser(session);
  await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash ? now : null;
  }, "the workspace");
  const token = keychainToken();
  assert.ok(token.length >= 20, "the refresh token is in the keychain");
  await session.end();
  session = undefined;

  // The service goes away.
  process.kill(Number(process.env.PENWOLD_E2E_SERVICE_PID), "SIGTERM");
  await waitFor(async () => !(await portAnswers(servicePort)), "the service to stop");

  await launch();
  const down = await waitFor(async () => {
    const now = await screen();
    assert.equal(now.signIn, false, "the sign-in screen showed although a session is stored");
    return now.unreachable ? now : null;
  }, "the service-cannot-be-reached screen");
  assert.match(down.unreachable, /Penwold cannot reach its service\./);
  assert.match(down.unreachable, /Nothing answered at 127\.0\.0\.1:5290/);
  assert.match(down.unreachable, /Trying again/);
  assert.equal(keychainToken(), token, "the stored token was dropped");

  // The service is back: the window finds it by itself.
  restarted = spawn(path.join(process.env.BUILD_DIR, "bin", "penwold-service"),
    ["--listen", `127.0.0.1:${servicePort}`, "--data", path.join(dir, "data")],
    { env: { ...process.env, PENWOLD_SERVICE_PASSWORD_HASHING: "minimal" }, stdio: "ignore" });
  const back = await waitFor(async () => {
    const now = await screen();
    return now.workspace && !now.splash ? now : null;
  }, "the workspace once the service answers", 600);
  assert.equal(back.unreachable, null);
});
