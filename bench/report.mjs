// Turns the rows the benchmarks wrote (JSON lines) into the Markdown table of
// bench/results/latest.md: metric, ours, peer, ratio, goal, met. A row that
// no benchmark wrote shows as failed.
//   node bench/report.mjs ROWS_FILE [OUT_FILE]
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, totalmem } from "node:os";
import { fmt } from "./lib/common.mjs";
import { allMetrics } from "./lib/metrics.mjs";

const [rowsFile, outFile] = process.argv.slice(2);
const written = new Map();
if (rowsFile && existsSync(rowsFile)) {
  for (const line of readFileSync(rowsFile, "utf8").split("\n")) {
    if (!line.trim()) continue;
    const entry = JSON.parse(line);
    const key = `${entry.group}|${entry.metric}`;
    // A stand-in for a benchmark that died never hides a row it did write.
    if (entry.fallback && written.has(key)) continue;
    written.set(key, entry);
  }
}

const goalText = (m) => {
  const parts = [];
  if (m.goalRatio !== undefined) parts.push(`${m.better === "higher" ? "≥" : "≤"} ${m.goalRatio} ×`);
  if (m.goalAbsolute !== undefined) parts.push(`${m.better === "higher" ? "≥" : "≤"} ${m.goalAbsolute}${m.goalUnit ?? ""}`);
  return parts.join(", ") || "–";
};
const withUnit = (value, unit) => (value === undefined || value === null ? "–" : `${fmt(value)}${unit ? ` ${unit}` : ""}`);
const cell = (text) => String(text).replaceAll("|", "\\|").replaceAll("\n", " ");

const lines = [];
const commit = (() => {
  try {
    return execFileSync("git", ["rev-parse", "--short", "HEAD"], { encoding: "utf8" }).trim();
  } catch {
    return "unknown";
  }
})();
lines.push("# Benchmarks");
lines.push("");
lines.push(
  `Run of ${new Date().toISOString().replace(/\.\d+Z$/, "Z")} on ${cpus().length} × ${cpus()[0]?.model?.trim() ?? "CPU"}, ` +
    `${Math.round(totalmem() / 2 ** 30)} GiB, commit ${commit}${process.env.BENCH_QUICK === "1" ? ", quick mode" : ""}. ` +
    "Ours and the peer ran side by side in this run; only the ratios carry meaning. `make bench` writes this file; " +
    "[../README.md](../README.md) says how each row is measured, [notes.md](notes.md) where the time goes.",
);
lines.push("");
lines.push("| group | metric | ours | peer | ratio | goal | met | notes |");
lines.push("|---|---|---|---|---|---|---|---|");
let group = "";
for (const metric of allMetrics()) {
  const entry = written.get(`${metric.group}|${metric.metric}`);
  const shownGroup = metric.group === group ? "" : metric.group;
  group = metric.group;
  if (!entry || entry.failed) {
    const reason = entry?.failed ?? "failed: the benchmark ended before measuring it (see its log)";
    lines.push(`| ${cell(shownGroup)} | ${cell(metric.metric)} | ${cell(reason)} | | | ${cell(goalText(metric))} | no | |`);
    continue;
  }
  const met = entry.met === undefined ? "–" : entry.met ? "yes" : "**no**";
  lines.push(
    `| ${cell(shownGroup)} | ${cell(metric.metric)} | ${cell(withUnit(entry.ours, entry.unit))} | ${cell(withUnit(entry.peer, entry.unit))} | ` +
      `${entry.ratio === undefined ? "–" : `${fmt(entry.ratio)} ×`} | ${cell(goalText(metric))} | ${met} | ${cell(entry.note ?? "")} |`,
  );
}
lines.push("");
const text = lines.join("\n");
if (outFile) writeFileSync(outFile, text);
else process.stdout.write(text);
