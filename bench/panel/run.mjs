// Typing beside a streaming reply: keystroke to the next animation frame after
// the editor's DOM changed (the typing benchmark's probe), p95 over the same
// number of keystrokes typed in the middle of a 10,000-character chapter.
//  ours: the editor while the assistant panel beside it streams a reply of
//        20,000 characters arriving in 2,000 chunks (the real service, its
//        Gemini calls going to the fake provider of the service's tests).
//  peer: the same editor in the same page with the panel closed, in the same
//        run, just before.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, signUp, api } from "../lib/browser.mjs";
import { chapters } from "../lib/chapters.mjs";
import { done, guarded, percentile, quick, repo, row, start, startService, stop, waitForLine } from "../lib/common.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { caretToMiddle, installProbe, keystrokes } from "../typing/probe.mjs";

const KEYS = quick ? 100 : 500;
const WARMUP = 20;
const PAUSE_MS = 25;
const CHUNKS = 2000;
const CHUNK = "The keeper " + "climbs on. "; // 22 characters; the reply is cut to 20,000.
const EDITOR = ".penwold-editor";
const KEY = "AIza-bench-only-key";

/** 2,000 chunks, 20,000 characters in all, paced so that they span the typing. */
function reply() {
  const text = CHUNK.repeat(Math.ceil((CHUNKS * 10) / CHUNK.length)).slice(0, CHUNKS * 10);
  const pieces = [];
  for (let at = 0; at < text.length; at += 10) pieces.push(text.slice(at, at + 10));
  // Paced over a little more than the typing takes.
  const delay = Math.ceil(((KEYS + WARMUP) * PAUSE_MS * 1.3) / CHUNKS);
  return { text: pieces, usage: [100, 5000], delay_ms: delay };
}

async function typeAndMeasure(page) {
  await page.evaluate(`(${caretToMiddle})(${JSON.stringify(EDITOR)})`);
  await page.keyboard.type(keystrokes(WARMUP), { delay: PAUSE_MS });
  await page.waitForFunction((n) => window.__typingProbe.samples.length >= n, WARMUP, { timeout: 60_000 });
  await page.evaluate(() => {
    window.__typingProbe.samples = [];
  });
  await page.keyboard.type(keystrokes(KEYS), { delay: PAUSE_MS });
  await page.waitForFunction((n) => window.__typingProbe.samples.length >= n, KEYS, { timeout: 120_000 });
  const samples = await page.evaluate(() => window.__typingProbe.samples);
  return { p50: percentile(samples, 50), p95: percentile(samples, 95), n: samples.length };
}

async function measure() {
  const fake = mkdtempSync(join(tmpdir(), "penwold-bench-ai-"));
  writeFileSync(join(fake, "script.json"), "[]");
  const provider = start("python3", [join(repo, "service/tests/assistant/fake_provider.py"), fake]);
  const [, port] = await waitForLine(provider, /^port (\d+)/);
  const service = await startService({ PENWOLD_SERVICE_AI_GEMINI_BASE_URL: `http://127.0.0.1:${port}/v1beta` });
  const browser = await launch();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1360, height: 880 } })).newPage();
    page.setDefaultTimeout(30_000);
    const token = await signUp(page, service.origin);
    const call = api(service.origin, token);
    const { chapter } = await chapters();
    const body = chapter(10_000, 11);
    const projectId = await call("POST", "/api/v1/projects", { name: "Streaming Bench", kind: "fiction", brief: "" });
    const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: "Chapter", nodeKind: "document" });
    await call("PUT", `/api/v1/documents/${document.id}/content`, body);
    await page.reload();
    await page.getByRole("navigation", { name: "Library" }).getByRole("button", { name: "Streaming Bench" }).click();
    await page.locator(`.penwold-doc-row[data-document-id="${document.id}"] [role=button]`).click();
    await page.waitForFunction(([s, n]) => document.querySelector(s)?.isContentEditable && document.querySelector(s).textContent.length > n, [EDITOR, body.contentText.length * 0.8]);

    // The key, through the settings dialog as a writer enters it.
    await page.getByRole("button", { name: "Collapse Editorial Desk" }).click();
    await page.getByRole("button", { name: "AI API keys" }).click();
    const settings = page.getByRole("dialog", { name: "Artificial intelligence" });
    await settings.getByRole("button", { name: /Google Gemini/ }).click();
    await settings.getByPlaceholder("Paste your key here").fill(KEY);
    await settings.getByRole("button", { name: "Done" }).click();
    await page.getByRole("button", { name: "Open Penwold AI" }).click();
    const panel = page.getByRole("region", { name: "Penwold AI" });
    const field = panel.getByRole("textbox", { name: "Message to Penwold" });
    await field.waitFor();

    await page.evaluate(`(${installProbe})(${JSON.stringify(EDITOR)})`);

    // Peer: the panel closed.
    await panel.getByRole("button", { name: "Collapse Penwold AI" }).click();
    const closed = await typeAndMeasure(page);

    // Ours: the panel open and streaming.
    writeFileSync(join(fake, "script.json"), JSON.stringify([reply()]));
    await page.getByRole("button", { name: "Expand Penwold AI" }).click();
    await field.fill("Tell me about the keeper.");
    await field.press("Enter");
    await panel.locator(".penwold-chat-msg.is-assistant .penwold-ai-response").first().waitFor({ timeout: 30_000 });
    const streaming = await typeAndMeasure(page);
    const stillStreaming = await panel.getByRole("button", { name: "Stop response" }).isVisible();
    return { closed, streaming, stillStreaming };
  } finally {
    await browser.close();
    await stop(service.child);
    await stop(provider);
  }
}

const metric = METRICS.panel.streaming;
await guarded([metric], async () => {
  const { closed, streaming, stillStreaming } = await measure();
  console.log("closed", JSON.stringify(closed), "streaming", JSON.stringify(streaming));
  row({
    ...metric,
    unit: "ms",
    ours: streaming.p95,
    peer: closed.p95,
    note: `Chromium headless, 10,000-character chapter; p50 ${streaming.p50.toFixed(1)} vs ${closed.p50.toFixed(1)} ms, ${streaming.n} keys${stillStreaming ? ", the reply still streaming at the last key" : ", the reply ended before the last key"}`,
  });
});
done();
