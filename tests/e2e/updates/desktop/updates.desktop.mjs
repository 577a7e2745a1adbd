// The desktop window installed the way it updates itself (version folders
// and a `current` link), a release feed on loopback and a release key made
// with minisign: a release signed by another key is refused and nothing
// changes; the right one is installed, and the restart runs the new version.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { after, test } from "node:test";
import { Session, waitFor } from "../../lib/webdriver.mjs";
import { signInThroughBrowser } from "../../lib/desktop-flow.mjs";

const dir = process.env.PENWOLD_E2E_DIR;
const shipped = process.env.PENWOLD_HOST;
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../../..");
const running = /project\(penwold VERSION (\S+)/.exec(readFileSync(path.join(repo, "CMakeLists.txt"), "utf8"))[1];
const [major, minor] = running.split(".").map(Number);
const next = `${major}.${minor + 1}.0`;

const root = path.join(dir, "install");
const feed = path.join(dir, "feed");
let session;
let server;
after(async () => {
  await session?.end().catch(() => undefined);
  server?.kill();
});

function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const run = (command, args, options = {}) => execFileSync(command, args, { encoding: "utf8", ...options });
const base64 = (file) => readFileSync(file).toString("base64");

/** A minisign key pair in `folder`. */
function makeKey(folder) {
  mkdirSync(folder, { recursive: true });
  run("minisign", ["-G", "-W", "-p", path.join(folder, "k.pub"), "-s", path.join(folder, "k.sec")]);
  return folder;
}

function sign(keyFolder, file, version) {
  run("minisign", ["-S", "-W", "-s", path.join(keyFolder, "k.sec"), "-m", file, "-t", `version:${version} file:${path.basename(file)}`]);
  return base64(`${file}.minisig`);
}

function publishFeed(port, signature) {
  writeFileSync(
    path.join(feed, "latest.json"),
    JSON.stringify({
      version: next,
      notes: `Penwold ${next}: find across the project.\nMore below.\n\nDetails.`,
      pub_date: new Date().toISOString(),
      platforms: { "linux-x86_64": { url: `http://127.0.0.1:${port}/penwold-${next}.tar.gz`, signature } },
    }),
  );
}

function screen() {
  return session.execute(`
    const notice = document.querySelector(".penwold-update-notice");
    return {
      workspace: !!document.querySelector(".penwold-workspace"),
      notice: notice ? notice.textContent : null,
    };`);
}

function pressButton(text) {
  return session.execute(
    `const button = [...document.querySelectorAll(".penwold-update-notice button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [text],
  );
}

test("a release signed by another key is refused, the right one installed, and the window restarts into it", { timeout: 240_000 }, async () => {
  // This version, installed as the updater expects.
  mkdirSync(path.join(root, "versions", running, "bin"), { recursive: true });
  copyFileSync(shipped, path.join(root, "versions", running, "bin", "penwold"));
  chmodSync(path.join(root, "versions", running, "bin", "penwold"), 0o755);
  symlinkSync(path.join("versions", running), path.join(root, "current"));

  // The next version: the same program behind a start-up line that says which version ran.
  const stage = path.join(dir, "stage");
  mkdirSync(path.join(stage, "bin"), { recursive: true });
  copyFileSync(shipped, path.join(stage, "bin", "penwold-real"));
  writeFileSync(
    path.join(stage, "bin", "penwold"),
    `#!/bin/sh\necho "${next} started" >> "${path.join(dir, "started.log")}"\nexec "$(dirname "$0")/penwold-real" "$@"\n`,
  );
  chmodSync(path.join(stage, "bin", "penwold"), 0o755);
  mkdirSync(feed, { recursive: true });
  const archive = path.join(feed, `penwold-${next}.tar.gz`);
  run("tar", ["-czf", archive, "-C", stage, "bin"]);

  const releaseKey = makeKey(path.join(dir, "release-key"));
  const strangerKey = makeKey(path.join(dir, "stranger-key"));
  const strangerSignature = sign(strangerKey, archive, next);
  const releaseSignature = sign(releaseKey, archive, next);

  const port = await freePort();
  server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1", "--directory", feed], { stdio: "ignore" });
  publishFeed(port, strangerSignature);
  const config = path.join(process.env.HOME, ".config", "penwold");
  mkdirSync(config, { recursive: true });
  writeFileSync(
    path.join(config, "host.json"),
    JSON.stringify({ updateFeedUrl: `http://127.0.0.1:${port}/latest.json`, updatePublicKey: base64(path.join(releaseKey, "k.pub")) }),
  );

  session = await Session.start(path.join(root, "current", "bin", "penwold"));
  await waitFor(async () => (await session.execute(`return !!document.querySelector(".penwold-signin-button")`)) || null, "the sign-in screen");
  await signInThroughBrowser(session);
  await waitFor(async () => (await screen()).workspace || null, "the workspace");

  // The automatic check finds the release a few seconds after the workspace opens.
  const shown = await waitFor(async () => (await screen()).notice, "the update notice");
  assert.match(shown, new RegExp(`Penwold ${next.replaceAll(".", "\\.")} is ready`));
  assert.match(shown, /find across the project\./);
  assert.doesNotMatch(shown, /More below/);
  await waitFor(() => pressButton("Install and restart"), "the install button");
  const refused = await waitFor(async () => {
    const now = await screen();
    return now.notice?.includes("could not be installed") ? now : null;
  }, "the failure line");
  assert.match(refused.notice, /The update could not be installed\. Penwold is still running the version you had\./);
  assert.equal(readlinkSync(path.join(root, "current")), path.join("versions", running), "nothing was installed");

  // The feed now carries the release key's signature; the writer checks again from the menu.
  publishFeed(port, releaseSignature);
  await session.execute(`window.dispatchEvent(new Event("penwold:check-updates"))`);
  await waitFor(async () => ((await screen()).notice?.includes("Penwold is still running") ? null : true), "a fresh notice");
  await waitFor(() => pressButton("Install and restart"), "the install button");
  await waitFor(() => (existsSync(path.join(dir, "started.log")) ? true : null), "the new version to start", 600).catch(
    async (error) => {
      throw new Error(`${error.message}; the window showed ${JSON.stringify(await screen().catch(() => null))}`, { cause: error });
    },
  );
  assert.equal(readFileSync(path.join(dir, "started.log"), "utf8"), `${next} started\n`);
  assert.equal(readlinkSync(path.join(root, "current")), path.join("versions", next));
  assert.ok(existsSync(path.join(root, "versions", running, "bin", "penwold")), "the version it replaced is kept");
});
