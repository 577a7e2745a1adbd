// The manuscript codec (bench/manuscript) in Chromium, where the product runs
// it: the Markdown round trip of a 600,000-character manuscript as a ratio of
// markdown-it's own render of the same Markdown, in the same page and run.
// Node + jsdom numbers stay in bench/manuscript's own output (its README).
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { benchDir, done, guarded, quick, repo, row } from "../lib/common.mjs";
import { METRICS } from "../lib/metrics.mjs";

const metrics = METRICS.codec;

await guarded(Object.values(metrics), async () => {
  const out = execFileSync("node", [join(benchDir, "manuscript", "run.mjs"), "--browser"], {
    cwd: repo,
    encoding: "utf8",
    env: { ...process.env, BENCH_RUNS: quick ? "3" : "10" },
    stdio: ["ignore", "pipe", "inherit"],
    maxBuffer: 16 * 1024 * 1024,
  });
  console.log(out);
  const chromium = out.split(/DOM: jsdom/)[0];
  if (!/DOM: Chromium/.test(chromium)) throw new Error("the Chromium page printed no results");
  const figure = (label) => {
    const match = new RegExp(`^${label}\\s+([\\d.]+) ms`, "m").exec(chromium);
    if (!match) throw new Error(`no "${label}" line in the Chromium results`);
    return Number(match[1]);
  };
  const render = figure("markdown-it render \\(peer\\)");
  const size = /manuscript: (\d+) characters/.exec(chromium)?.[1];
  const note = `Chromium; peer: markdown-it render of the same Markdown; ${size} characters`;
  row({ ...metrics.roundTrip, unit: "ms", ours: figure("round trip \\(write \\+ read\\)"), peer: render, note });
  row({ ...metrics.write, unit: "ms", ours: figure("manuscriptToMarkdown"), peer: render, note: "manuscriptToMarkdown" });
  row({ ...metrics.read, unit: "ms", ours: figure("markdownToManuscript"), peer: render, note: "markdownToManuscript" });
});
done();
