// Export of a generated 100,000-word manuscript (20 chapters with headings,
// a footnote every ten paragraphs), through the service's export route:
//  - the PDF (Reading Copy, A4, page numbers) against WeasyPrint rendering the
//    service's HTML export of the same text with an equivalent stylesheet;
//  - the EPUB and the DOCX against pandoc converting the service's Markdown
//    export of the same text;
//  - the service's peak RSS while it renders each, against the peer's peak
//    (GNU time's maximum resident set size).
// Ours is the whole request (reading the documents from SQLite included).
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { api, launch, signUp } from "../lib/browser.mjs";
import { METRICS } from "../lib/metrics.mjs";
import { done, guarded, median, quick, row, scratch, startService } from "../lib/common.mjs";

const metrics = METRICS.export;
const CHAPTERS = 20;
const PARAGRAPHS = 50; // of 100 words: 5,000 words a chapter

const words = "the tide came up the shingle and the gulls went quiet over the harbour wall while lamps were lit one after another along the quay".split(" ");
function paragraphText(seed) {
  const out = [];
  for (let i = 0; i < 100; i += 1) out.push(words[(seed * 7 + i * 3) % words.length]);
  out[0] = out[0][0].toUpperCase() + out[0].slice(1);
  return `${out.join(" ")}.`;
}

function chapterBody(n) {
  const content = [{ type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: `Chapter ${n}` }] }];
  const text = [`Chapter ${n}`];
  for (let p = 0; p < PARAGRAPHS; p += 1) {
    const t = paragraphText(n * 100 + p);
    const inline = [{ type: "text", text: t }];
    if (p % 10 === 5) inline.push({ type: "footnoteReference", attrs: { id: `fn-${p}`, body: `A note on paragraph ${p + 1} of chapter ${n}.`, label: String(p / 10 + 1) } });
    content.push({ type: "paragraph", content: inline });
    text.push(t);
  }
  return { contentJson: { type: "doc", content }, contentText: text.join("\n\n") };
}

// What the Reading Copy preset asks of the PDF, as CSS for WeasyPrint.
const readingCopyCss = `
@page { size: A4; margin: 72pt; @bottom-center { content: counter(page); font-size: 10.6pt; } }
@page :first { @bottom-center { content: none; } }
body { font-family: Georgia, "Times New Roman", Times, serif; font-size: 12.5pt; line-height: 20pt; text-align: justify; hyphens: auto; margin: 0; }
p { margin: 0; text-indent: 1.35em; orphans: 2; widows: 2; }
h1 { font-size: 18pt; line-height: 24pt; font-weight: normal; text-align: center; margin: 36pt 0 60pt; }
h1 + p { text-indent: 0; }
sup a { text-decoration: none; color: inherit; }
.footnotes { font-size: 10pt; line-height: 15pt; }
`;

/** Peak RSS (MiB) of a process while `work` runs, sampled every 10 ms. */
async function peakWhile(pid, work) {
  let peak = 0;
  const sample = () => {
    try {
      const kb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
      peak = Math.max(peak, kb / 1024);
    } catch {}
  };
  const timer = setInterval(sample, 10);
  sample();
  try {
    await work();
  } finally {
    clearInterval(timer);
    sample();
  }
  return peak;
}

/** GNU time: the command's wall time (ms) and peak RSS (MiB). */
function timed(command, args) {
  const started = performance.now();
  const run = spawnSync("/usr/bin/time", ["-f", "%M", command, ...args], { stdio: ["ignore", "ignore", "pipe"] });
  const ms = performance.now() - started;
  if (run.status !== 0) throw new Error(`${command} ended with ${run.status}: ${run.stderr}`);
  const lines = run.stderr.toString().trim().split("\n");
  return { ms, mib: Number(lines[lines.length - 1]) / 1024 };
}

await guarded(Object.values(metrics), async () => {
  const work = scratch("export-bench");
  const service = await startService();
  const browser = await launch();
  const token = await signUp(await (await browser.newContext()).newPage(), service.origin);
  await browser.close();
  const call = api(service.origin, token);
  const projectId = await call("POST", "/api/v1/projects", { name: "The Long Book", kind: "fiction", brief: "" });
  for (let n = 1; n <= CHAPTERS; n += 1) {
    const { document } = await call("POST", `/api/v1/projects/${projectId}/documents`, { parentId: null, title: `Chapter ${n}`, nodeKind: "document" });
    await call("PUT", `/api/v1/documents/${document.id}/content`, chapterBody(n));
  }
  const base = `${service.origin}/api/v1/projects/${projectId}/export`;
  const auth = { Authorization: `Bearer ${token}` };
  const get = async (query) => {
    const reply = await fetch(`${base}?${query}`, { headers: auth });
    if (!reply.ok) throw new Error(`${query} answered ${reply.status}: ${await reply.text()}`);
    return Buffer.from(await reply.arrayBuffer());
  };
  const epub = async () => {
    const form = new FormData();
    form.set("title", "The Long Book");
    form.set("author", "A. Writer");
    form.set("includeChildren", "true");
    const reply = await fetch(base, { method: "POST", headers: auth, body: form });
    if (!reply.ok) throw new Error(`epub answered ${reply.status}`);
    return Buffer.from(await reply.arrayBuffer());
  };
  const runs = quick ? 1 : 3;
  const ours = async (make) => {
    const times = [];
    let peak = 0;
    let bytes;
    for (let i = 0; i < runs; i += 1) {
      const started = performance.now();
      peak = Math.max(peak, await peakWhile(service.child.pid, async () => { bytes = await make(); }));
      times.push(performance.now() - started);
    }
    return { ms: median(times), mib: peak, bytes };
  };
  const peer = (command, args) => {
    const all = Array.from({ length: runs }, () => timed(command, args));
    return { ms: median(all.map((r) => r.ms)), mib: Math.max(...all.map((r) => r.mib)) };
  };

  const html = (await get("format=html")).toString("utf8").replace(/<style>[\s\S]*?<\/style>/, `<style>${readingCopyCss}</style>`);
  writeFileSync(join(work, "book.html"), html);
  writeFileSync(join(work, "book.md"), await get("format=markdown"));

  const pdf = await ours(() => get("format=pdf&style=reading-copy&pageSize=a4&pageNumbers=footer-center&showFirstPageNumber=false"));
  writeFileSync(join(work, "ours.pdf"), pdf.bytes);
  const weasy = peer("weasyprint", [join(work, "book.html"), join(work, "peer.pdf")]);
  const pages = (file) => /Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file]).toString())?.[1] ?? "?";
  row({ ...metrics.pdf, unit: "ms", ours: pdf.ms, peer: weasy.ms, note: `${pages(join(work, "ours.pdf"))} pages; WeasyPrint ${pages(join(work, "peer.pdf"))} pages` });

  const ourEpub = await ours(epub);
  const pandocEpub = peer("pandoc", ["-f", "markdown", "-t", "epub3", "--metadata", "title=The Long Book", "-o", join(work, "peer.epub"), join(work, "book.md")]);
  row({ ...metrics.epub, unit: "ms", ours: ourEpub.ms, peer: pandocEpub.ms, note: "peer: pandoc from the Markdown export" });

  const docx = await ours(() => get("format=docx"));
  const pandocDocx = peer("pandoc", ["-f", "markdown", "-t", "docx", "-o", join(work, "peer.docx"), join(work, "book.md")]);
  row({ ...metrics.docx, unit: "ms", ours: docx.ms, peer: pandocDocx.ms, note: "peer: pandoc from the Markdown export" });

  row({ ...metrics.pdfMemory, unit: "MiB", ours: pdf.mib, peer: weasy.mib, note: "service RSS peak while rendering; WeasyPrint's maximum RSS" });
  row({ ...metrics.epubMemory, unit: "MiB", ours: ourEpub.mib, peer: pandocEpub.mib, note: "service RSS peak; pandoc's maximum RSS" });
  row({ ...metrics.docxMemory, unit: "MiB", ours: docx.mib, peer: pandocDocx.mib, note: "service RSS peak; pandoc's maximum RSS" });
});
done();
