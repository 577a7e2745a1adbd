// Offline replay: 1,000 texts of 10 KB parked in the page's device store
// (Chromium's IndexedDB) and replayed to the service one after the other
// (read, send, clear each), against the same 1,000 saves sent straight from
// the same page, in the same run. Two rounds each, interleaved; medians.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { api, launch, signUp } from "../lib/browser.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { benchDir, done, guarded, median, quick, repo, row, startService } from "../lib/common.mjs";

const metric = METRICS.offline.replay;
const COUNT = quick ? 100 : 1000;
const interfaceDir = resolve(repo, "interface");
const require = createRequire(join(interfaceDir, "package.json"));

await guarded([metric], async () => {
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const outDir = join(interfaceDir, "node_modules", ".penwold-bench-offline");
  await build({
    configFile: false,
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, minify: false, lib: { entry: join(benchDir, "offline", "entry.ts"), formats: ["es"], fileName: () => "entry.mjs" } },
  });
  const script = readFileSync(join(outDir, "entry.mjs"), "utf8");

  const service = await startService();
  const browser = await launch();
  const page = await (await browser.newContext({ bypassCSP: true })).newPage();
  const token = await signUp(page, service.origin);
  const call = api(service.origin, token);
  const projectId = await call("POST", "/api/v1/projects", { name: "The Train Book", kind: "fiction", brief: "" });
  const ids = [];
  for (let i = 0; i < COUNT; i += 1) {
    const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: `Chapter ${i + 1}`, nodeKind: "document" });
    ids.push(document.id);
  }
  const text = "The lid came down somewhere past Crewe and the carriage went dark. ".repeat(150).slice(0, 10_000);
  const save = { contentJson: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] }, contentText: text };
  await page.addScriptTag({ type: "module", content: script });
  await page.waitForFunction(() => window.__offlineBench !== undefined);

  const ours = [];
  const peer = [];
  for (let round = 0; round < 2; round += 1) {
    peer.push(await page.evaluate(({ token, ids, save }) => window.__offlineBench.straight(token, ids, save), { token, ids, save }));
    await page.evaluate(({ ids, save }) => window.__offlineBench.park(ids, save), { ids, save });
    const replay = await page.evaluate((token) => window.__offlineBench.replay(token), token);
    if (replay.sent !== COUNT) throw new Error(`the replay sent ${replay.sent} of ${COUNT}`);
    ours.push(replay.ms);
  }
  await browser.close();
  row({ ...metric, unit: "ms", ours: median(ours), peer: median(peer), note: `${COUNT} saves of 10 KB, Chromium's IndexedDB; peer: the same saves sent straight` });
});
done();
