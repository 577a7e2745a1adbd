// Cold start: from process start to the first finished load of the page, and
// the idle memory of the whole process tree 5 s after that load.
//  ours: build/bin/penwold under Xvfb with a fresh HOME (no web view cache,
//        no window state); it prints the wall clock of its first finished load
//        when PENWOLD_REPORT_FIRST_LOAD=1. The tree: the host and its WebKit
//        web and network processes.
//  peer: chromium --app=<the same page> --user-data-dir=<fresh>, the page
//        served by the host's own page server (`penwold --serve-only`, not
//        counted in the peer's memory) on the same Xvfb; its load end is read
//        from the page's navigation timing over the DevTools port. The tree:
//        every Chromium process.
// Runs alternate ours and the peer; each side reports its median.
import { chromium as playwright } from "playwright-core";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { chromiumArgs } from "../lib/browser.mjs";
import { CHROMIUM, bin, done, freePort, guarded, median, quick, row, scratch, sleep, start, startPageServer, startXvfb, stop, treeMemory, waitForLine } from "../lib/common.mjs";
import { METRICS } from "../lib/metrics.mjs";

const metrics = METRICS.startup;
const RUNS = quick ? 2 : 5;
const IDLE_MS = 5000;
const now = () => performance.timeOrigin + performance.now();

function freshHome(tag) {
  const home = scratch(tag);
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  return env;
}

async function ours(display) {
  const env = {
    ...process.env,
    ...freshHome("host"),
    DISPLAY: display,
    PENWOLD_REPORT_FIRST_LOAD: "1",
    // Nothing the page opens may reach a real browser.
    PENWOLD_OPENER: "/bin/true",
  };
  delete env.PENWOLD_DEV_URL;
  delete env.PENWOLD_HOST_CONFIG;
  const t0 = now();
  const child = start(bin("penwold"), [], { env });
  const [, at] = await waitForLine(child, /first load finished at ([\d.]+) ms/, 60_000);
  const ms = Number(at) - t0;
  await sleep(IDLE_MS);
  const memory = treeMemory(child.pid);
  await stop(child);
  return { ms, ...memory };
}

async function peer(display, url) {
  const profile = scratch("chromium");
  const port = await freePort();
  const t0 = now();
  const child = start(
    CHROMIUM,
    [...chromiumArgs, "--password-store=basic", `--remote-debugging-port=${port}`, `--user-data-dir=${profile}`, `--app=${url}`],
    { env: { ...process.env, DISPLAY: display } },
  );
  await waitForLine(child, /DevTools listening on/, 60_000);
  const browser = await playwright.connectOverCDP(`http://127.0.0.1:${port}`);
  let page;
  for (let i = 0; i < 600 && !page; i += 1) {
    page = browser.contexts().flatMap((context) => context.pages()).find((p) => p.url().startsWith(url));
    if (!page) await sleep(50);
  }
  if (!page) throw new Error("Chromium never showed the page");
  const loadEnd = await page.evaluate(async () => {
    for (;;) {
      const navigation = performance.getEntriesByType("navigation")[0];
      if (navigation && navigation.loadEventEnd > 0) return performance.timeOrigin + navigation.loadEventEnd;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  });
  const ms = loadEnd - t0;
  // Let go of the DevTools connection before idling, so it costs nothing.
  await browser.close().catch(() => undefined);
  const settle = Math.max(0, loadEnd + IDLE_MS - now());
  await sleep(settle);
  const memory = treeMemory(child.pid);
  await stop(child);
  return { ms, ...memory };
}

await guarded(Object.values(metrics), async () => {
  const xvfb = await startXvfb();
  const pages = await startPageServer();
  const url = `${pages.origin}/`;
  const mine = [];
  const theirs = [];
  // One of each first, not counted: the disk cache warms for both alike.
  await ours(xvfb.display);
  await peer(xvfb.display, url);
  for (let run = 0; run < RUNS; run += 1) {
    mine.push(await ours(xvfb.display));
    theirs.push(await peer(xvfb.display, url));
  }
  console.log("ours", JSON.stringify(mine));
  console.log("peer", JSON.stringify(theirs));
  const pick = (runs, key) => median(runs.map((run) => run[key]));
  row({
    ...metrics.time,
    unit: "ms",
    ours: pick(mine, "ms"),
    peer: pick(theirs, "ms"),
    note: `median of ${RUNS}, after one unmeasured start each`,
  });
  const last = (runs) => runs.at(-1).processes.join(" ");
  row({
    ...metrics.rss,
    unit: "MiB",
    ours: pick(mine, "rssMiB"),
    peer: pick(theirs, "rssMiB"),
    note: `PSS ${pick(mine, "pssMiB").toFixed(0)} vs ${pick(theirs, "pssMiB").toFixed(0)} MiB; ours: ${last(mine)}; peer: ${last(theirs)}`,
  });
  await stop(pages.child);
  await stop(xvfb.child);
});
done();
