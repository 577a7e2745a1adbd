// Typing latency: keystroke to the next animation frame after the editor's
// DOM changed (probe.mjs), p50 and p95 over 500 keystrokes typed in the
// middle of a 10,000- and a 600,000-character chapter (generated prose with
// headings, emphasis and footnotes).
//  ours: the real editor in the real page (`.penwold-editor`): in Chromium,
//        the service's web page with a writer signed up through its pages; in
//        the desktop window, the shipped host signed in through its loopback
//        listener. The chapters go in through the API.
//  peer: a bare page with a plain Tiptap StarterKit editor on the same text
//        (peer/, built here with Vite), from a tiny static server, in the same
//        browser: headless Chromium through Playwright, and the host's own
//        window (its development-page setting) through WebKitWebDriver.
// The hybrid view's rows: ours is the real editor's hybrid view (the
// writer's default view) on the same chapters; the peer a bare CodeMirror 6
// page with the Markdown mode (cm-peer/) on the same Markdown.
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { build } from "vite";
import { api, launch, newEmail, signUp } from "../lib/browser.mjs";
import { FORMATTED_FIRST_SCRIPT } from "../../tests/e2e/lib/formatted-first.mjs";
import { chapters } from "../lib/chapters.mjs";
import { benchDir, bin, done, failedRow, guarded, percentile, quick, repo, row, scratch, sleep, start, startDriver, startService, startXvfb, stop } from "../lib/common.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { Session, waitFor } from "../../tests/e2e/lib/webdriver.mjs";
import { caretToCentreLine, caretToMiddle, installProbe, keystrokes, scrollToMiddle } from "./probe.mjs";
import { profiled, traced } from "./profile.mjs";

const KEYS = quick ? 100 : 500;
const WARMUP = 20;
const PAUSE_MS = 25;
const SIZES = { small: 10_000, large: 600_000 };
const OUR_EDITOR = ".penwold-editor";
const PEER_EDITOR = ".peer-editor";
const OUR_HYBRID = ".penwold-hybrid-surface .cm-content";
const PEER_CM = ".peer-cm";
/** What each row types into: the selectors of ours and the peer's, and how the caret gets to the middle. */
const FORMATTED = { ours: OUR_EDITOR, peer: PEER_EDITOR, codeMirror: false };
const HYBRID = { ours: OUR_HYBRID, peer: PEER_CM, codeMirror: true };
const only = process.env.BENCH_TYPING_ONLY; // "chromium" or "desktop"

/** The same text for the plain StarterKit editor: footnotes become their label, page breaks a rule. */
function forStarterKit(node) {
  if (node.type === "footnoteReference") return { type: "text", text: `[${node.attrs?.label ?? "*"}]` };
  if (node.type === "pageBreak") return { type: "horizontalRule" };
  const out = { type: node.type };
  if (node.attrs && node.type === "heading") out.attrs = { level: node.attrs.level };
  if (node.text !== undefined) out.text = node.text;
  if (node.marks) out.marks = node.marks.filter((mark) => mark.type === "bold" || mark.type === "italic");
  if (node.content) out.content = node.content.map(forStarterKit);
  return out;
}

/** Builds one of the peer pages with Vite and serves it with `files` (name to text) beside it. */
async function peerSite(page, files) {
  const dir = scratch(`typing-${page}`);
  await build({ configFile: false, root: join(benchDir, "typing", page), base: "/", logLevel: "warn", build: { outDir: dir, emptyOutDir: true } });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".md": "text/markdown; charset=utf-8" };
  const server = createServer((request, response) => {
    let path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    if (path === "/") path = "/index.html";
    const file = join(dir, path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      response.writeHead(404).end("not found");
      return;
    }
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

function summary(samples) {
  return { p50: percentile(samples, 50), p95: percentile(samples, 95), n: samples.length, max: Math.max(...samples) };
}

// ---- Chromium through Playwright ------------------------------------------------

const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

async function typeInPage(page, selector, codeMirror = false) {
  // For trying a stylesheet change on both sides before making it in the product.
  if (process.env.BENCH_TYPING_EXTRA_CSS) await page.addStyleTag({ content: process.env.BENCH_TYPING_EXTRA_CSS });
  await page.evaluate(`(${installProbe})(${JSON.stringify(selector)})`);
  if (codeMirror) {
    await page.evaluate(`(${scrollToMiddle})(${JSON.stringify(selector)})`);
    await page.evaluate(twoFrames);
    await page.evaluate(`(${caretToCentreLine})(${JSON.stringify(selector)})`);
  } else {
    await page.evaluate(`(${caretToMiddle})(${JSON.stringify(selector)})`);
  }
  await page.evaluate(twoFrames);
  await page.keyboard.type(keystrokes(WARMUP), { delay: PAUSE_MS });
  await page.waitForFunction((n) => window.__typingProbe.samples.length >= n, WARMUP, { timeout: 60_000 });
  await page.evaluate(() => {
    window.__typingProbe.samples = [];
  });
  const typeAll = async () => {
    await page.keyboard.type(keystrokes(KEYS), { delay: PAUSE_MS });
    await page.waitForFunction((n) => window.__typingProbe.samples.length >= n, KEYS, { timeout: 120_000 });
  };
  if (process.env.BENCH_TYPING_PROFILE === "trace") {
    const { top } = await traced(page, typeAll);
    console.log(`trace of ${selector}, ${await page.evaluate((s) => document.querySelector(s).textContent.length, selector)} characters:\n${top.join("\n")}`);
  } else if (process.env.BENCH_TYPING_PROFILE) {
    const { top } = await profiled(page, typeAll);
    console.log(`profile of ${selector}, ${await page.evaluate((s) => document.querySelector(s).textContent.length, selector)} characters, ${top.totalMs.toFixed(0)} ms sampled:\n${top.top.join("\n")}`);
  } else {
    await typeAll();
  }
  return summary(await page.evaluate(() => window.__typingProbe.samples));
}

async function chromiumPeer(site, kind = FORMATTED) {
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const out = {};
  for (const size of Object.keys(SIZES)) {
    await page.goto(`${site.origin}/?size=${size}`);
    await page.waitForFunction(() => window.__peerReady === true, null, { timeout: 60_000 });
    out[size] = await typeInPage(page, kind.peer, kind.codeMirror);
  }
  await browser.close();
  return out;
}

/** A project with one chapter per size, made through the API; answers the ids. */
async function seedChapters(origin, token, bodies) {
  const call = api(origin, token);
  const projectName = "Typing Bench";
  const projectId = await call("POST", "/api/v1/projects", { name: projectName, kind: "fiction", brief: "" });
  const ids = {};
  for (const [size, body] of Object.entries(bodies)) {
    const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: `Chapter ${size}`, nodeKind: "document" });
    await call("PUT", `/api/v1/documents/${document.id}/content`, body);
    ids[size] = document.id;
  }
  return { projectName, projectId, ids };
}

class NotBuilt extends Error {}

/** In the page: the open chapter's editor of `selector` is there and holds more than `n` characters (the hybrid view: its document does). */
const chapterShown = `([selector, n, codeMirror]) => {
  const editor = document.querySelector(selector);
  if (!editor?.isContentEditable) return false;
  if (!codeMirror) return editor.textContent.length > n;
  const scroller = document.querySelector(".penwold-editor-scroll") ?? document.scrollingElement;
  return scroller.scrollHeight > n / 40;
}`;

async function chromiumOurs(bodies, kind = FORMATTED) {
  const service = await startService();
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // The formatted rows measure the formatted view: the writer has chosen it.
  // The hybrid rows take the writer's default view.
  if (!kind.codeMirror) await context.addInitScript(FORMATTED_FIRST_SCRIPT);
  const page = await context.newPage();
  page.setDefaultTimeout(30_000);
  const token = await signUp(page, service.origin);
  const { projectName, ids } = await seedChapters(service.origin, token, bodies);
  await page.reload();
  const library = page.getByRole("navigation", { name: "Library" });
  await library.waitFor();
  await library.getByRole("button", { name: projectName }).click();
  const out = {};
  for (const [size, id] of Object.entries(ids)) {
    await page.locator(`.penwold-doc-row[data-document-id="${id}"] [role=button]`).click();
    const chars = bodies[size].contentText.length;
    await page.waitForFunction(([shownId]) => document.querySelector(".penwold-editor-pane")?.dataset.documentId === shownId, [id], { timeout: 60_000 });
    try {
      await page.waitForFunction(`(${chapterShown})(${JSON.stringify([kind.ours, chars * 0.8, kind.codeMirror])})`, undefined, { timeout: 60_000 });
    } catch {
      const seen = await page.evaluate(
        (selector) => {
          const e = document.querySelector(selector);
          return e ? `${e.isContentEditable ? "editable" : "read-only"}, ${e.textContent.length} characters` : "none";
        },
        kind.ours,
      );
      if (seen === "none") throw new NotBuilt(`no editable ${kind.ours} appeared`);
      throw new Error(`the ${SIZES[size]}-character chapter did not open in ${kind.ours} within 60 s (it shows: ${seen})`);
    }
    out[size] = await typeInPage(page, kind.ours, kind.codeMirror);
  }
  await browser.close();
  await stop(service.child);
  return out;
}

// ---- the desktop window through WebKitWebDriver --------------------------------

async function typeInWindow(session, selector, codeMirror = false) {
  await session.run(installProbe, selector);
  if (codeMirror) {
    await session.run(scrollToMiddle, selector);
    await session.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    await session.run(caretToCentreLine, selector);
  } else {
    await session.run(caretToMiddle, selector);
  }
  const count = (n) => pageUntil(session, `(n) => window.__typingProbe.samples.length >= n`, `${n} keystrokes measured`, 120_000, n);
  // A longer warm-up than in Chromium: WebKit's first keystrokes in a fresh
  // view take a few hundred milliseconds while its code warms up.
  await session.keys(keystrokes(WARMUP * 3), PAUSE_MS);
  await count(WARMUP * 3);
  await session.run(`() => { window.__typingProbe.samples = []; return true; }`);
  const text = keystrokes(KEYS);
  for (let at = 0; at < text.length; at += 50) await session.keys(text.slice(at, at + 50), PAUSE_MS);
  await count(KEYS);
  const samples = await session.run(`() => window.__typingProbe.samples`);
  if (process.env.BENCH_TYPING_DUMP) console.log("samples", JSON.stringify(samples.map((x) => Math.round(x))));
  return summary(samples);
}

function desktopEnv(display, extra) {
  const home = scratch("typing-home");
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_CACHE_HOME: join(home, ".cache"),
    ...extra,
  };
  delete env.PENWOLD_HOST_CONFIG;
  for (const key of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]) mkdirSync(env[key], { recursive: true });
  return env;
}

/** The shipped host's window through `driver`; its first page need not carry the host bridge. */
function startWindow(driver) {
  return Session.start(bin("penwold"), [], { driver: driver.url, bridge: false, timeout: 120_000 });
}

/** Waits up to `ms` until `fn` (a function's source) answers something truthy in the window's page. */
function pageUntil(session, fn, what, ms, ...args) {
  return waitFor(() => session.run(fn, ...args), what, Math.ceil(ms / 100));
}

async function desktopPeer(display, site, kind = FORMATTED) {
  const env = desktopEnv(display, { PENWOLD_DEV_URL: `${site.origin}/?size=small` });
  const driver = await startDriver(env);
  const session = await startWindow(driver);
  const out = {};
  try {
    await session.run(`() => { ${FORMATTED_FIRST_SCRIPT} return true; }`);
    for (const size of Object.keys(SIZES)) {
      await session.command("POST", "/url", { url: `${site.origin}/?size=${size}` });
      await pageUntil(session, `() => window.__peerReady === true`, "the peer page", 60_000);
      out[size] = await typeInWindow(session, kind.peer, kind.codeMirror);
    }
  } finally {
    await session.end();
    await stop(driver.child);
  }
  return out;
}

async function desktopOurs(display, bodies, kind = FORMATTED) {
  // The desktop build talks to the service on its configured origin.
  const service = await startService({}, "127.0.0.1:5290");
  const email = newEmail("typing-desktop");
  const password = "a long enough password";
  const browser = await launch();
  const token = await signUp(await (await browser.newContext()).newPage(), service.origin, { email, password });
  await browser.close();
  // The account's settings choose the view the row measures (the window lays
  // them over its own when the workspace loads).
  await api(service.origin, token)("PUT", "/api/v1/settings", { settings: { version: 1, writing: { editorViewMode: kind.codeMirror ? "hybrid" : "formatted" } } });
  const { projectName, ids } = await seedChapters(service.origin, token, bodies);

  const work = scratch("typing-desktop");
  writeFileSync(join(work, "go"), "sign-in");
  const env = desktopEnv(display, {
    PENWOLD_OPENER: join(repo, "tests", "e2e", "lib", "new-user-browser.mjs"),
    PENWOLD_E2E_DIR: work,
    PENWOLD_E2E_EMAIL: email,
    PENWOLD_E2E_PASSWORD: password,
  });
  delete env.PENWOLD_DEV_URL;
  delete env.PENWOLD_SERVICE_ORIGIN;
  const driver = await startDriver(env);
  const session = await startWindow(driver);
  const out = {};
  try {
    await pageUntil(session, `() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Sign in")`, "the sign-in button", 60_000);
    await session.run(`() => { [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in").click(); return true; }`);
    await pageUntil(
      session,
      `(name) => [...document.querySelectorAll("nav[aria-label=Library] button")].some((b) => b.textContent.includes(name))`,
      "the workspace with the project",
      60_000,
      projectName,
    );
    await session.run(
      `(name) => { [...document.querySelectorAll("nav[aria-label=Library] button")].find((b) => b.textContent.includes(name)).click(); return true; }`,
      projectName,
    );
    for (const [size, id] of Object.entries(ids)) {
      await pageUntil(session, `(id) => !!document.querySelector('.penwold-doc-row[data-document-id="' + id + '"] [role=button]')`, "the chapter's row", 30_000, id);
      // A script click: the window's drag regions overlap rows for WebDriver's pointer.
      await session.run(`(id) => { document.querySelector('.penwold-doc-row[data-document-id="' + id + '"] [role=button]').click(); return true; }`, id);
      const chars = bodies[size].contentText.length * 0.8;
      try {
        await pageUntil(session, `(id) => document.querySelector(".penwold-editor-pane")?.dataset.documentId === id`, "the chapter's editor", 60_000, id);
        await pageUntil(session, chapterShown, "the editor with the chapter", 60_000, [kind.ours, chars, kind.codeMirror]);
      } catch {
        const seen = await session.run(
          `(selector) => { const e = document.querySelector(selector); return e ? (e.isContentEditable ? "editable, " : "read-only, ") + e.textContent.length + " characters" : "none"; }`,
          kind.ours,
        );
        if (seen === "none") throw new NotBuilt(`no editable ${kind.ours} appeared`);
        throw new Error(`the ${SIZES[size]}-character chapter did not open in ${kind.ours} within 60 s (it shows: ${seen})`);
      }
      out[size] = await typeInWindow(session, kind.ours, kind.codeMirror);
    }
  } finally {
    await session.end();
    await stop(driver.child);
    await stop(service.child);
  }
  return out;
}

// ---- rows -------------------------------------------------------------------

function report(metrics, ours, peer, where) {
  const note = (size) =>
    `${where}; p50 ${ours[size].p50.toFixed(1)} vs ${peer[size].p50.toFixed(1)} ms, max ${ours[size].max.toFixed(0)} vs ${peer[size].max.toFixed(0)} ms, ${ours[size].n} keys`;
  row({ ...metrics.small, unit: "ms", ours: ours.small.p95, peer: peer.small.p95, note: note("small") });
  row({ ...metrics.large, unit: "ms", ours: ours.large.p95, peer: peer.large.p95, note: note("large") });
  row({
    ...metrics.growth,
    unit: "×",
    ours: ours.large.p95 / ours.small.p95,
    peer: peer.large.p95 / peer.small.p95,
    note: "p95 at 600,000 over p95 at 10,000 characters; peer column: the plain editor's own growth",
  });
}

async function surface(metrics, measurePeer, measureOurs, where) {
  await guarded(Object.values(metrics), async () => {
    const peer = await measurePeer();
    console.log(where, "peer", JSON.stringify(peer));
    let ours;
    try {
      ours = await measureOurs();
    } catch (error) {
      if (!(error instanceof NotBuilt)) throw error;
      for (const metric of Object.values(metrics)) failedRow({ ...metric, reason: error.message, status: "editor not built yet" });
      return;
    }
    console.log(where, "ours", JSON.stringify(ours));
    report(metrics, ours, peer, where);
  });
}

const { chapter, chapterMarkdown } = await chapters();
const bodies = Object.fromEntries(Object.entries(SIZES).map(([size, chars]) => [size, chapter(chars, 11)]));
const trees = Object.fromEntries(Object.entries(bodies).map(([size, body]) => [size, body.contentJson]));
const rows = METRICS.typing;
let site;
let cmSite;
await guarded([...Object.values(rows.chromium), ...Object.values(rows.desktop)], async () => {
  site = await peerSite("peer", Object.fromEntries(Object.entries(trees).map(([size, tree]) => [`content-${size}.json`, JSON.stringify(forStarterKit(tree))])));
});
await guarded([...Object.values(rows.hybridChromium), ...Object.values(rows.hybridDesktop)], async () => {
  cmSite = await peerSite("cm-peer", Object.fromEntries(Object.entries(trees).map(([size, tree]) => [`markdown-${size}.md`, chapterMarkdown(tree)])));
});
let xvfb = null;
const display = async () => (xvfb ??= await startXvfb()).display;
for (const [kind, peer, formattedRows, desktopRows] of [
  [FORMATTED, site, rows.chromium, rows.desktop],
  [HYBRID, cmSite, rows.hybridChromium, rows.hybridDesktop],
]) {
  if (!peer) continue;
  if (only !== "desktop") await surface(formattedRows, () => chromiumPeer(peer, kind), () => chromiumOurs(bodies, kind), "Chromium headless");
  if (only !== "chromium") {
    await surface(
      desktopRows,
      async () => desktopPeer(await display(), peer, kind),
      async () => desktopOurs(await display(), bodies, kind),
      "desktop window (WebKitGTK) under Xvfb",
    );
  }
}
done();
