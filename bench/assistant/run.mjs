// The assistant's reply stream through the service against the same fake
// provider read directly, in the same run:
//  - time to the first chunk (the first text delta) and to the last
//    (`[DONE]`), p95 over alternating runs, one stream at a time;
//  - 200 streaming turns at once: all must complete; the service's RSS
//    growth is the row (no peer).
// The fake provider is the one the service's tests use
// (service/tests/assistant/fake_provider.py), on loopback; each reply is 40
// text pieces, 2 ms apart.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { api, launch, signUp } from "../lib/browser.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { done, guarded, quick, repo, row, scratch, start, startService, treeMemory, waitForLine } from "../lib/common.mjs";

const metrics = METRICS.assistant;
const RUNS = quick ? 20 : 120;
const CONCURRENT = 200;
const PIECES = 40;
const DELAY_MS = 2;

const p95 = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)];
};

/** Reads a server-sent event stream; answers the times of its first text and its end, in ms. */
async function timeStream(url, init, isText) {
  const t0 = performance.now();
  const response = await fetch(url, init);
  if (!response.ok) throw new Error(`${url} answered ${response.status}: ${await response.text()}`);
  const decoder = new TextDecoder();
  let buffer = "";
  let first;
  let last;
  for await (const bytes of response.body) {
    buffer += decoder.decode(bytes, { stream: true });
    let at;
    while ((at = buffer.indexOf("\n\n")) >= 0) {
      const event = buffer.slice(0, at);
      buffer = buffer.slice(at + 2);
      const data = event
        .split("\n")
        .filter((line) => line.startsWith("data: "))
        .map((line) => line.slice(6))
        .join("\n");
      if (!data) continue;
      if (data === "[DONE]") {
        last = performance.now() - t0;
        continue;
      }
      if (first === undefined && isText(JSON.parse(data))) first = performance.now() - t0;
    }
  }
  if (first === undefined || last === undefined) throw new Error(`${url}: the stream ended without text or [DONE]`);
  return { first, last };
}

await guarded(Object.values(metrics), async () => {
  const work = scratch("assistant-bench");
  const folder = join(work, "fake");
  mkdirSync(folder);
  const reply = { text: Array.from({ length: PIECES }, (_, i) => `word${i} `), delay_ms: DELAY_MS, usage: [500, 60] };
  const total = RUNS * 2 + CONCURRENT + 20;
  writeFileSync(join(folder, "script.json"), JSON.stringify(Array.from({ length: total }, () => reply)));
  const fake = start("python3", [join(repo, "service/tests/assistant/fake_provider.py"), folder]);
  const [, port] = await waitForLine(fake, /port (\d+)/);
  const fakeBase = `http://127.0.0.1:${port}/v1`;

  const service = await startService({ PENWOLD_SERVICE_AI_OPENAI_BASE_URL: fakeBase });
  const browser = await launch();
  const token = await signUp(await (await browser.newContext()).newPage(), service.origin);
  await browser.close();
  const call = api(service.origin, token);
  const projectId = await call("POST", "/api/v1/projects", { name: "Bench", kind: "fiction", brief: "" });
  const key = "sk-bench-not-a-real-key";

  const direct = () =>
    timeStream(
      `${fakeBase}/chat/completions`,
      {
        method: "POST",
        headers: { Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
        body: JSON.stringify({ model: "gpt-5.4-nano", stream: true, messages: [{ role: "user", content: "hello" }] }),
      },
      (chunk) => Boolean(chunk.choices?.[0]?.delta?.content),
    );
  let asked = 0;
  const throughService = () =>
    timeStream(
      `${service.origin}/api/v1/penwold/basic-chat`,
      {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({
          messages: [{ id: `m${(asked += 1)}`, role: "user", parts: [{ type: "text", text: "hello" }] }],
          projectId,
          documentId: null,
          threadId: null,
          newThread: true,
          selectedText: null,
          config: { provider: "openai", apiKey: key, model: "gpt-5.4-nano", reasoningEffort: "default" },
          researchConfig: null,
          language: "auto",
          usePenwoldRouter: true,
          contextLevel: "low",
        }),
      },
      (chunk) => chunk.type === "text-delta",
    );

  // Warm-up, then alternate so that both sides see the same machine.
  await direct();
  await throughService();
  const ours = { first: [], last: [] };
  const peer = { first: [], last: [] };
  for (let i = 0; i < RUNS; i += 1) {
    const a = await throughService();
    const b = await direct();
    ours.first.push(a.first);
    ours.last.push(a.last);
    peer.first.push(b.first);
    peer.last.push(b.last);
  }
  const note = `${RUNS} streams each, ${PIECES} pieces ${DELAY_MS} ms apart, one at a time`;
  row({ ...metrics.first, unit: "ms", ours: p95(ours.first), peer: p95(peer.first), note });
  row({ ...metrics.last, unit: "ms", ours: p95(ours.last), peer: p95(peer.last), note });
  row({ ...metrics.added, unit: "ms", ours: p95(ours.last) - p95(peer.last), note: "p95 through the service minus p95 direct" });

  const before = treeMemory(service.child.pid).rssMiB;
  const results = await Promise.allSettled(Array.from({ length: CONCURRENT }, () => throughService()));
  const completed = results.filter((r) => r.status === "fulfilled").length;
  const after = treeMemory(service.child.pid).rssMiB;
  const failures = results.filter((r) => r.status === "rejected").map((r) => r.reason?.message);
  if (failures.length) console.error(`failed turns: ${failures.slice(0, 3).join("; ")}`);
  if (completed !== CONCURRENT) throw new Error(`${CONCURRENT - completed} of ${CONCURRENT} concurrent turns failed`);
  console.log(`RSS ${before.toFixed(1)} MiB before, ${after.toFixed(1)} MiB after ${CONCURRENT} concurrent turns`);
  row({
    ...metrics.concurrent,
    unit: "MiB",
    ours: after - before,
    note: `${completed}/${CONCURRENT} complete; RSS ${before.toFixed(1)} → ${after.toFixed(1)} MiB`,
  });
});
done();
