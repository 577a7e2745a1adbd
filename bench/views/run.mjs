// Two rows of the editor's views in Chromium, in the real page on a
// 600,000-character chapter saved through the API:
//  - the view switch: "Hybrid view" pressed in the formatted view until the
//    frame after the hybrid view shows the chapter, then "Formatted view"
//    until the frame after the formatted surface is back; the median round
//    trip of several. Peer: the bare CodeMirror page with the Markdown mode
//    (typing/cm-peer/) opening the same Markdown, to the frame after.
//  - comparing a version with the current text, 5 % of the paragraphs
//    changed: "Compare with current" pressed until the frame after the
//    comparison's summary shows; the median of several. Peer: git's word diff
//    (`git diff --no-index --word-diff`) of the two texts as files.
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { build } from "vite";
import { FORMATTED_FIRST_SCRIPT } from "../../tests/e2e/lib/formatted-first.mjs";
import { api, launch, signUp } from "../lib/browser.mjs";
import { chapters } from "../lib/chapters.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { benchDir, done, guarded, median, quick, row, scratch, startService, stop } from "../lib/common.mjs";

const ROUNDS = quick ? 3 : 7;
const CHARS = 600_000;
const metrics = METRICS.views;

/** The bare CodeMirror page, built with Vite, with the chapter's Markdown beside it. */
async function cmPeer(markdown) {
  const dir = scratch("views-cm-peer");
  await build({ configFile: false, root: join(benchDir, "typing", "cm-peer"), base: "/", logLevel: "warn", build: { outDir: dir, emptyOutDir: true } });
  writeFileSync(join(dir, "markdown-large.md"), markdown);
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".md": "text/markdown; charset=utf-8" };
  const server = createServer((request, response) => {
    let path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    if (path === "/") path = "/index.html";
    const file = join(dir, path);
    if (!file.startsWith(dir) || !existsSync(file)) return void response.writeHead(404).end("not found");
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** The same tree with every twentieth paragraph's last text changed. */
function reworked(tree) {
  let n = 0;
  const walk = (node) => {
    if (node.type === "paragraph" && Array.isArray(node.content)) {
      n += 1;
      if (n % 20 === 0) {
        const last = [...node.content].reverse().find((child) => child.type === "text");
        if (last) return { ...node, content: node.content.map((child) => (child === last ? { ...child, text: `${child.text} The tide turned.` } : child)) };
      }
      return node;
    }
    return node.content ? { ...node, content: node.content.map(walk) } : node;
  };
  return walk(tree);
}

/** Runs `action` in the page and answers the milliseconds until the frame after `until` (a predicate's source) holds. */
function timed(page, action, until) {
  return page.evaluate(
    ([actionSource, untilSource]) =>
      new Promise((resolve, reject) => {
        const act = new Function(`return (${actionSource})`)();
        const ready = new Function(`return (${untilSource})`)();
        const started = performance.now();
        act();
        const check = () => {
          if (performance.now() - started > 30_000) return reject(new Error("it never showed"));
          if (ready()) requestAnimationFrame(() => resolve(performance.now() - started));
          else requestAnimationFrame(check);
        };
        check();
      }),
    [action.toString(), until.toString()],
  );
}

await guarded(Object.values(metrics), async () => {
  const { chapter, chapterMarkdown } = await chapters();
  const body = chapter(CHARS, 11);
  const older = reworked(body.contentJson);

  // Peers first.
  const site = await cmPeer(chapterMarkdown(body.contentJson));
  const browser = await launch();
  const peerPage = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await peerPage.goto(`${site.origin}/?size=large`);
  await peerPage.waitForFunction(() => window.__peerReady === true, null, { timeout: 60_000 });
  const peerOpen = [];
  for (let i = 0; i < ROUNDS; i += 1) peerOpen.push(await peerPage.evaluate(() => window.__reopen()));
  await peerPage.close();
  site.close();
  const files = scratch("views-diff");
  writeFileSync(join(files, "older.md"), chapterMarkdown(older));
  writeFileSync(join(files, "newer.md"), chapterMarkdown(body.contentJson));
  const peerDiff = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const started = performance.now();
    const out = spawnSync("git", ["diff", "--no-index", "--word-diff=porcelain", "--no-color", "older.md", "newer.md"], { cwd: files, maxBuffer: 256 * 1024 * 1024 });
    if (out.error) throw out.error;
    peerDiff.push(performance.now() - started);
  }

  // Ours: the chapter, with a version of the older text.
  const service = await startService();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(FORMATTED_FIRST_SCRIPT);
  const page = await context.newPage();
  page.setDefaultTimeout(60_000);
  const token = await signUp(page, service.origin);
  const call = api(service.origin, token);
  const projectId = await call("POST", "/api/v1/projects", { name: "Views Bench", kind: "fiction", brief: "" });
  const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: "The long chapter", nodeKind: "document" });
  await call("PUT", `/api/v1/documents/${document.id}/content`, { contentJson: older, contentText: body.contentText });
  await call("POST", `/api/v1/documents/${document.id}/versions`, { summary: "Last week" });
  await call("PUT", `/api/v1/documents/${document.id}/content`, body);
  await page.reload();
  await page.getByRole("navigation", { name: "Library" }).getByRole("button", { name: "Views Bench" }).click();
  await page.locator(`.penwold-doc-row[data-document-id="${document.id}"] [role=button]`).click();
  await page.waitForFunction((n) => (document.querySelector(".penwold-editor")?.textContent.length ?? 0) > n, body.contentText.length * 0.8);

  const toHybrid = [];
  const toFormatted = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    toHybrid.push(
      await timed(
        page,
        () => document.querySelector("[aria-label='Hybrid view']").click(),
        () => !!document.querySelector(".penwold-hybrid-surface .cm-line"),
      ),
    );
    toFormatted.push(
      await timed(
        page,
        () => document.querySelector("[aria-label='Formatted view']").click(),
        () => !document.querySelector(".penwold-hybrid-surface") && !document.querySelector(".penwold-formatted-holder[hidden]"),
      ),
    );
  }
  const trips = toHybrid.map((ms, i) => ms + toFormatted[i]);

  const compare = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    await page.locator(".penwold-versions > button").click();
    await page.locator(".penwold-version-entry", { hasText: "Last week" }).getByRole("menuitem", { name: "Compare with current" }).waitFor();
    compare.push(
      await timed(
        page,
        () => [...document.querySelectorAll(".penwold-version-entry")].find((e) => e.textContent.includes("Last week")).querySelector("[aria-label='Compare with current']").click(),
        () => /changed$/.test(document.querySelector(".penwold-compare-summary")?.textContent ?? ""),
      ),
    );
    const summary = await page.locator(".penwold-compare-summary").textContent();
    if (i === 0) console.log(`comparison: ${summary}`);
    await page.keyboard.press("Escape");
    await page.locator(".penwold-compare").waitFor({ state: "detached" });
  }
  const summary = (list) => list.map((ms) => ms.toFixed(0)).join(", ");
  row({
    ...metrics.switch,
    unit: "ms",
    ours: median(trips),
    peer: median(peerOpen),
    note: `to hybrid ${summary(toHybrid)} ms, back ${summary(toFormatted)} ms; peer: the bare CodeMirror page opening the same Markdown`,
  });
  row({ ...metrics.compare, unit: "ms", ours: median(compare), peer: median(peerDiff), note: `runs ${summary(compare)} ms; peer: git diff --word-diff of the two texts as files` });
  await browser.close();
  await stop(service.child);
});
done();
