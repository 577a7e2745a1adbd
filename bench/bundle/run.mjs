// The JavaScript and CSS the production page loads up front (what
// interface/dist/index.html names: scripts, stylesheets, module preloads),
// gzip level 9, against a reference page built with the same Vite from
// react-dom + Tiptap StarterKit + CodeMirror basicSetup with Markdown. Also
// the total of every chunk of both builds.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { build } from "vite";
import { benchDir, done, guarded, initialAssets, repo, row, scratch } from "../lib/common.mjs";
import { METRICS } from "../lib/metrics.mjs";

const metrics = METRICS.bundle;
const gzipped = (file) => gzipSync(readFileSync(file), { level: 9 }).length;
const kib = (bytes) => bytes / 1024;

/** Initial and total gzip bytes of a built folder. */
function weigh(dist) {
  const index = readFileSync(join(dist, "index.html"), "utf8");
  const preloads = [...index.matchAll(/<link[^>]+rel="modulepreload"[^>]+href="([^"]+)"/g)].map((m) => m[1]);
  const initial = [...new Set([...initialAssets(index), ...preloads])].map((path) => join(dist, path.replace(/^\.?\//, "")));
  const all = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(m?js|css)$/.test(name)) all.push(path);
    }
  };
  walk(dist);
  const sum = (files) => files.reduce((total, file) => total + gzipped(file), 0);
  return { initial: sum(initial), total: sum(all), initialFiles: initial.length, files: all.length };
}

await guarded(Object.values(metrics), async () => {
  const outDir = scratch("bundle");
  await build({
    configFile: false,
    root: join(benchDir, "bundle", "reference"),
    base: "/",
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 100_000 },
  });
  const reference = weigh(outDir);
  const ours = weigh(join(repo, "interface", "dist"));
  row({
    ...metrics.initial,
    unit: "KiB",
    ours: kib(ours.initial),
    peer: kib(reference.initial),
    note: `${ours.initialFiles} files vs ${reference.initialFiles}`,
  });
  row({ ...metrics.total, unit: "KiB", ours: kib(ours.total), peer: kib(reference.total), note: `${ours.files} files vs ${reference.files}` });
});
done();
