// Import: a generated 100,000-word DOCX and the same text as Markdown, time
// to the created tree (conversion and splitting; the service calls are not
// counted), against pandoc converting the same DOCX to Markdown in the same
// run. Also prints, for every bad archive of fixtures/import, the time and
// the peak memory growth until it was refused (goal: 64 MB and 2 s).
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { benchDir, done, guarded, median, quick, repo, row, scratch } from "../lib/common.mjs";
import { METRICS } from "../lib/metrics.mjs";

const metrics = METRICS.import;
const interfaceDir = resolve(repo, "interface");
const require = createRequire(join(interfaceDir, "package.json"));

await guarded(Object.values(metrics), async () => {
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const outDir = join(interfaceDir, "node_modules", ".penwold-bench-import");
  await build({
    configFile: false,
    logLevel: "warn",
    resolve: { alias: { fflate: require.resolve("fflate") } },
    build: { outDir, emptyOutDir: true, ssr: join(benchDir, "import", "entry.ts"), rolldownOptions: { output: { entryFileNames: "entry.mjs" } } },
  });
  const { JSDOM } = require("jsdom");
  globalThis.DOMParser = new JSDOM("").window.DOMParser;
  const lib = await import(pathToFileURL(join(outDir, "entry.mjs")).href);
  const { docx, para, run } = await import(pathToFileURL(join(repo, "fixtures", "import", "make-fixtures.mjs")).href);

  // 100 chapters of 1,000 words each.
  const sentence = "The tide came up the shingle and the gulls went quiet over the harbour wall ";
  const chapter = (n) => [`Chapter ${n}`, ...Array.from({ length: 10 }, () => sentence.repeat(100 / 15 + 1).split(" ").slice(0, 100).join(" "))];
  const chapters = Array.from({ length: 100 }, (_, i) => chapter(i + 1));
  const body = chapters.map(([heading, ...paragraphs]) => para(run(heading), '<w:pStyle w:val="Heading1"/>') + paragraphs.map((p) => para(run(p))).join("")).join("");
  const styles = '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>';
  const manuscript = docx({ body, styles });
  const markdown = chapters.map(([heading, ...paragraphs]) => `# ${heading}\n\n${paragraphs.join("\n\n")}`).join("\n\n");
  const dir = scratch("import");
  const docxPath = join(dir, "manuscript.docx");
  writeFileSync(docxPath, manuscript);

  const runs = quick ? 3 : 10;
  const time = (work) => {
    const times = [];
    for (let i = 0; i < runs; i += 1) {
      const started = performance.now();
      work();
      times.push(performance.now() - started);
    }
    return median(times);
  };
  const ours = time(() => lib.splitDocument(lib.readDocx(new Uint8Array(manuscript), "manuscript.docx")));
  const oursMarkdown = time(() => lib.splitDocument(lib.markdownToDocument(markdown, "manuscript.md")));
  const pandoc = time(() => execFileSync("pandoc", ["-f", "docx", "-t", "markdown", docxPath, "-o", join(dir, "out.md")]));
  const note = `Node + jsdom; peer: pandoc docx to markdown; ${manuscript.length} bytes`;
  row({ ...metrics.docx, unit: "ms", ours, peer: pandoc, note });
  row({ ...metrics.markdown, unit: "ms", ours: oursMarkdown, peer: pandoc, note: "the same text as Markdown" });

  // The bad archives: each one read the way a folder import reads it.
  const files = join(repo, "fixtures", "import", "files");
  for (const name of readdirSync(files).filter((n) => /^(bomb|traversal|absolute|drive|backslash|many|duplicate|truncated|laughs|not-a)/.test(n))) {
    const bytes = new Uint8Array(readFileSync(join(files, name)));
    globalThis.gc?.();
    const before = process.memoryUsage();
    const started = performance.now();
    let reason = "";
    try {
      if (name.endsWith(".docx")) lib.readDocx(bytes, name);
      else {
        const archive = lib.openZip(bytes);
        for (const entry of archive.entries) if (!entry.isDirectory) archive.read(entry);
      }
      reason = "accepted";
    } catch (error) {
      reason = error.message;
    }
    const after = process.memoryUsage();
    const peak = Math.max(after.rss - before.rss, after.arrayBuffers - before.arrayBuffers, 0);
    console.log(`${name}: refused in ${(performance.now() - started).toFixed(1)} ms, memory growth ${(peak / 1048576).toFixed(1)} MB: ${reason}`);
  }
});
done();
