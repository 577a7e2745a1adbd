// Statistics recomputed as the writer works:
//  - the interface's count of one chapter of about 10,000 words on each
//    change (the editor's counter, as the document controller keeps it), p95
//    over many changes, in Node, against one pass of a white-space split over
//    the same text (the least any count must do); the note adds the node's
//    figures recomputed after each save;
//  - the service's project statistics on a project of 2,000 documents
//    (600,000 characters): a goal save, which measures the project's words
//    over every counted document, p95, against the lean workspace load of
//    the same project on the same connection.
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { api, launch, signUp } from "../lib/browser.mjs";
import { chapters } from "../lib/chapters.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { benchDir, done, guarded, quick, repo, row, startService, stop } from "../lib/common.mjs";

const metrics = METRICS.stats;
const DOCUMENTS = Number(process.env.BENCH_DOCUMENTS ?? 2000);

const p95 = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
};

async function counting() {
  const interfaceDir = join(repo, "interface");
  const require = createRequire(join(interfaceDir, "package.json"));
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const outDir = join(interfaceDir, "node_modules", ".penwold-bench-stats");
  await build({
    configFile: false,
    root: interfaceDir,
    logLevel: "warn",
    build: {
      ssr: join(benchDir, "stats", "counting.ts"),
      outDir,
      emptyOutDir: true,
      minify: false,
      rolldownOptions: { output: { entryFileNames: "counting.mjs" } },
    },
  });
  return import(pathToFileURL(join(outDir, "counting.mjs")).href);
}

/** Times `fn` on each of `texts` in turn, `rounds` times; per-call samples in ms. */
function time(fn, texts, rounds) {
  const samples = [];
  for (let r = 0; r < rounds; r += 1) {
    for (const text of texts) {
      const start = performance.now();
      fn(text);
      samples.push(performance.now() - start);
    }
  }
  return samples;
}

await guarded([metrics.chapter], async () => {
  const { createTextCounter, figuresOf } = await counting();
  const { chapter } = await chapters();
  const base = chapter(60_000, 3).contentText;
  // Each change is a different text: one more word at a moving place.
  const texts = Array.from({ length: 50 }, (_, i) => {
    const at = Math.floor((base.length * i) / 50);
    return `${base.slice(0, at)} word${i} ${base.slice(at)}`;
  });
  const words = base.trim().split(/\s+/).length;
  const counter = createTextCounter();
  const ours = (text) => counter.count(text);
  const peer = (text) => text.trim().split(/\s+/).length;
  time(ours, texts, 2); // warm-up
  time(peer, texts, 2);
  time(figuresOf, texts, 2);
  const rounds = quick ? 2 : 10;
  const figures = p95(time(figuresOf, texts, rounds));
  row({
    ...metrics.chapter,
    unit: "ms",
    ours: p95(time(ours, texts, rounds)),
    peer: p95(time(peer, texts, rounds)),
    note: `${words} words; peer: one white-space split; the node's figures after a save: ${figures.toFixed(2)} ms p95`,
  });
});

await guarded([metrics.project], async () => {
  const service = await startService();
  try {
    const browser = await launch();
    const token = await signUp(await (await browser.newContext()).newPage(), service.origin);
    await browser.close();
    const call = api(service.origin, token);
    const projectId = await call("POST", "/api/v1/projects", { name: "Many Pieces", kind: "fiction", brief: "" });
    const { chapter } = await chapters();
    const body = chapter(150, 5);
    let next = 0;
    await Promise.all(
      Array.from({ length: 16 }, async () => {
        while (next < DOCUMENTS) {
          next += 1;
          const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: `Piece ${next}`, nodeKind: "document" });
          await call("PUT", `/api/v1/documents/${document.id}/content`, body);
        }
      }),
    );
    const goal = { goalId: null, projectId, documentId: null, scope: "project", metric: "words", targetValue: 1000, scheduleKind: "none", durationValue: null, durationUnit: null, deadlineAt: null, resetBaseline: true };
    const timed = async (fn, count) => {
      const samples = [];
      for (let i = 0; i < count; i += 1) {
        const start = performance.now();
        await fn();
        samples.push(performance.now() - start);
      }
      return samples;
    };
    const save = () => call("POST", `/api/v1/projects/${projectId}/goals`, goal);
    const list = () => call("GET", `/api/v1/workspace?lean=1&projectId=${projectId}`);
    await timed(save, 10);
    await timed(list, 10);
    const count = quick ? 30 : 200;
    row({ ...metrics.project, unit: "ms", ours: p95(await timed(save, count)), peer: p95(await timed(list, count)), note: `${DOCUMENTS} documents of ${body.contentText.length} characters; peer: the lean workspace load of the project` });
  } finally {
    await stop(service.child);
  }
});
done();
