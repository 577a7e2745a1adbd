// Project-wide find over 2,000 documents of about 500 words (1,000,000
// words): POST /api/v1/documents/find with every document, a word of the
// generated prose, case-insensitive, p95 over repeated requests on one
// connection; against ripgrep (`rg -i -F -c`) over the same plain texts as
// 2,000 files, p95 over the same number of runs. The service searches the
// stored trees; rg reads files from the page cache.
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { api, launch, signUp } from "../lib/browser.mjs";
import { chapters } from "../lib/chapters.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { done, guarded, percentile, quick, row, scratch, startService, stop } from "../lib/common.mjs";

const DOCUMENTS = Number(process.env.BENCH_DOCUMENTS ?? 2000);
const RUNS = quick ? 5 : 30;
const metric = METRICS.find.project;

async function pool(count, width, task) {
  let next = 0;
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < count) await task(next++);
    }),
  );
}

await guarded([metric], async () => {
  const { chapter } = await chapters();
  // Eight different texts of about 500 words, used in turn.
  const bodies = Array.from({ length: 8 }, (_, seed) => chapter(2_400, seed + 1));
  const words = bodies.reduce((sum, body) => sum + body.contentText.split(/\s+/).filter(Boolean).length, 0) / bodies.length;
  // A word of the prose that most documents hold more than once.
  const counts = new Map();
  for (const word of bodies.flatMap((body) => body.contentText.toLowerCase().match(/\p{L}{6,}/gu) ?? [])) counts.set(word, (counts.get(word) ?? 0) + 1);
  const query = [...counts].sort((a, b) => b[1] - a[1])[0][0];

  const service = await startService();
  const browser = await launch();
  const token = await signUp(await (await browser.newContext()).newPage(), service.origin);
  await browser.close();
  const call = api(service.origin, token);
  const projectId = await call("POST", "/api/v1/projects", { name: "The Long Find", kind: "fiction", brief: "" });
  const ids = new Array(DOCUMENTS);
  const files = scratch("find-files");
  await pool(DOCUMENTS, 16, async (i) => {
    const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: `Chapter ${i + 1}`, nodeKind: "document" });
    ids[i] = document.id;
    const body = bodies[i % bodies.length];
    await call("PUT", `/api/v1/documents/${document.id}/content`, body);
    const folder = join(files, String(i % 20));
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${document.id}.txt`), body.contentText);
  });

  const request = JSON.stringify({ projectId, documentIds: ids, query, caseSensitive: false });
  const find = async () => {
    const started = performance.now();
    const reply = await fetch(`${service.origin}/api/v1/documents/find`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: request,
    });
    const json = await reply.json();
    if (!reply.ok) throw new Error(`find answered ${reply.status}`);
    return { ms: performance.now() - started, documents: json.results.length };
  };
  const grep = () => {
    const started = performance.now();
    const out = spawnSync("rg", ["-i", "-F", "-c", "--no-messages", query, files], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
    if (out.error) throw out.error;
    return { ms: performance.now() - started, documents: out.stdout.split("\n").filter(Boolean).length };
  };
  // One of each unmeasured first (caches), then alternating.
  const first = await find();
  const peerFirst = grep();
  const ours = [];
  const peer = [];
  for (let run = 0; run < RUNS; run += 1) {
    ours.push((await find()).ms);
    peer.push(grep().ms);
  }
  await stop(service.child);
  row({
    ...metric,
    unit: "ms",
    ours: percentile(ours, 95),
    peer: percentile(peer, 95),
    note: `"${query}" in ${first.documents} of ${DOCUMENTS} documents (rg: ${peerFirst.documents} files), about ${Math.round((words * DOCUMENTS) / 1000)}k words; p50 ${percentile(ours, 50).toFixed(1)} vs ${percentile(peer, 50).toFixed(1)} ms, ${RUNS} runs`,
  });
});
done();
