// The service on a project of 2,000 documents of about 5,000 words each:
//  - the chapter content load (POST /api/v1/documents/content, one id) against
//    nginx serving the same reply bytes from a file (GET: nginx's static
//    files answer no POST), wrk 2 threads, 10 connections;
//  - content saves per second on one connection (PUT .../content, one after
//    the other, wrk 1 thread, 1 connection) against the sqlite3 command line
//    committing the same upserts, one transaction each, with the service's
//    pragmas (WAL, synchronous=FULL), timed by hyperfine;
//  - the lean workspace load (GET /api/v1/workspace?lean=1) p99 on one
//    connection, against the goal of 100 ms (no peer).
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { api, launch, signUp } from "../lib/browser.mjs";
import { chapters } from "../lib/chapters.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { benchDir, done, guarded, quick, row, scratch, startNginx, startService, stop, wrk } from "../lib/common.mjs";

const DOCUMENTS = Number(process.env.BENCH_DOCUMENTS ?? 2000);
const script = join(benchDir, "service", "request.lua");
const metrics = METRICS.service;

/** Runs `task(i)` for i < count with `width` at a time. */
async function pool(count, width, task) {
  let next = 0;
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < count) await task(next++);
    }),
  );
}

const sqlText = (text) => `'${text.replaceAll("'", "''")}'`;

await guarded(Object.values(metrics), async () => {
  const work = scratch("service-bench");
  const { chapter } = await chapters();
  // Four different chapters of about 5,000 words, used in turn.
  const bodies = [1, 2, 3, 4].map((seed) => chapter(25_000, seed));

  const service = await startService();
  const browser = await launch();
  const token = await signUp(await (await browser.newContext()).newPage(), service.origin);
  await browser.close();
  const call = api(service.origin, token);

  const seedStart = Date.now();
  const projectId = await call("POST", "/api/v1/projects", { name: "The Long Book", kind: "fiction", brief: "" });
  const ids = new Array(DOCUMENTS);
  await pool(DOCUMENTS, 16, async (i) => {
    const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, {
      parentId: null,
      title: `Chapter ${i + 1}`,
      nodeKind: "document",
    });
    ids[i] = document.id;
    await call("PUT", `/api/v1/documents/${document.id}/content`, bodies[i % bodies.length]);
  });
  const seedSeconds = (Date.now() - seedStart) / 1000;
  console.log(`seeded ${DOCUMENTS} documents in ${seedSeconds.toFixed(1)} s`);

  // Content load: one chapter in the middle of the project.
  const id = ids[Math.floor(DOCUMENTS / 2)];
  const loadBody = join(work, "load.json");
  writeFileSync(loadBody, JSON.stringify({ projectId, documentIds: [id] }));
  const reply = await fetch(`${service.origin}/api/v1/documents/content`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: readFileSync(loadBody),
  });
  const replyBytes = Buffer.from(await reply.arrayBuffer());
  if (!reply.ok) throw new Error(`content load answered ${reply.status}`);
  const files = scratch("service-files");
  writeFileSync(join(files, "content.json"), replyBytes);
  writeFileSync(join(files, "index.html"), "");
  const nginx = await startNginx(files);
  const env = { WRK_TOKEN: token };
  const peerRuns = [];
  const ourRuns = [];
  for (let round = 0; round < (quick ? 1 : 2); round += 1) {
    peerRuns.push(wrk(`${nginx.origin}/content.json`, { env: { ...env, WRK_METHOD: "GET" }, script }));
    ourRuns.push(
      wrk(`${service.origin}/api/v1/documents/content`, { env: { ...env, WRK_METHOD: "POST", WRK_BODY: loadBody }, script }),
    );
  }
  const mean = (runs) => runs.reduce((sum, run) => sum + run.rps, 0) / runs.length;
  row({
    ...metrics.load,
    unit: "req/s",
    ours: mean(ourRuns),
    peer: mean(peerRuns),
    note: `reply ${(replyBytes.length / 1024).toFixed(0)} KiB; p99 ${ourRuns[0].latency.p99} ms vs ${peerRuns[0].latency.p99} ms`,
  });
  await stop(nginx.child);

  // Saves on one connection: each request saves the next document, in turn.
  const saveBody = join(work, "save.json");
  writeFileSync(saveBody, JSON.stringify(bodies[0]));
  const paths = join(work, "paths.txt");
  writeFileSync(paths, ids.map((doc) => `/api/v1/documents/${doc}/content`).join("\n") + "\n");
  const saveSeconds = quick ? 3 : 10;
  const saves = wrk(`${service.origin}/api/v1/documents/x/content`, {
    threads: 1,
    connections: 1,
    seconds: saveSeconds,
    script,
    env: { ...env, WRK_METHOD: "PUT", WRK_BODY: saveBody, WRK_PATHS: paths },
  });

  // The peer: the same documents in a table of the same shape, then as many
  // upserts of the same bytes as the service managed in a second or so.
  const db = join(work, "peer.db");
  const pragmas = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\nPRAGMA foreign_keys=ON;\n";
  const table = `CREATE TABLE documents (
  id TEXT PRIMARY KEY, project_id TEXT NOT NULL, parent_id TEXT, node_kind TEXT NOT NULL, title TEXT NOT NULL,
  sort_order INTEGER NOT NULL, scan_state TEXT NOT NULL DEFAULT 'never_scanned', content_json TEXT NOT NULL DEFAULT '',
  content_text TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL, written_by TEXT);
CREATE INDEX documents_by_project ON documents (project_id, parent_id, sort_order);\n`;
  const upsert = (doc, i, body, stamp) =>
    `INSERT INTO documents (id, project_id, node_kind, title, sort_order, content_json, content_text, created_at, updated_at)` +
    ` VALUES (${sqlText(doc)}, ${sqlText(projectId)}, 'document', ${sqlText(`Chapter ${i + 1}`)}, ${i},` +
    ` ${sqlText(JSON.stringify(body.contentJson))}, ${sqlText(body.contentText)}, '${stamp}', '${stamp}')` +
    ` ON CONFLICT (id) DO UPDATE SET content_json = excluded.content_json, content_text = excluded.content_text,` +
    ` updated_at = excluded.updated_at, scan_state = 'never_scanned', written_by = NULL;\n`;
  const stamp = new Date().toISOString();
  writeFileSync(join(work, "create.sql"), pragmas + table + "BEGIN;\n" + ids.map((doc, i) => upsert(doc, i, bodies[i % bodies.length], stamp)).join("") + "COMMIT;\n");
  execFileSync("sqlite3", [db], { input: readFileSync(join(work, "create.sql")), stdio: ["pipe", "ignore", "inherit"] });
  const count = Math.max(50, Math.min(2000, Math.round(saves.requests / saveSeconds)));
  writeFileSync(join(work, "upserts.sql"), pragmas + ids.slice(0, count).map((doc, i) => upsert(doc, i, bodies[0], stamp)).join(""));
  const timing = join(work, "hyperfine.json");
  execFileSync(
    "hyperfine",
    ["--runs", quick ? "2" : "5", "--warmup", "1", "--export-json", timing, `sqlite3 '${db}' < '${join(work, "upserts.sql")}'`],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  const peerSeconds = JSON.parse(readFileSync(timing, "utf8")).results[0].median;
  row({
    ...metrics.save,
    unit: "saves/s",
    ours: saves.requests / saveSeconds,
    peer: count / peerSeconds,
    note: `${(readFileSync(saveBody).length / 1024).toFixed(0)} KiB per save; sqlite3 ran ${count} upserts in ${(peerSeconds * 1000).toFixed(0)} ms`,
  });

  // The workspace, lean, on one connection.
  const workspace = wrk(`${service.origin}/api/v1/workspace?lean=1`, {
    threads: 1,
    connections: 1,
    seconds: quick ? 3 : 10,
    script,
    env: { ...env, WRK_METHOD: "GET" },
  });
  const size = (await (await fetch(`${service.origin}/api/v1/workspace?lean=1`, { headers: { Authorization: `Bearer ${token}` } })).arrayBuffer()).byteLength;
  row({
    ...metrics.workspace,
    unit: "ms",
    ours: workspace.latency.p99,
    note: `${DOCUMENTS} documents, reply ${(size / 1024).toFixed(0)} KiB, p50 ${workspace.latency.p50} ms; seeding took ${seedSeconds.toFixed(0)} s`,
  });
  await stop(service.child);
});
done();
