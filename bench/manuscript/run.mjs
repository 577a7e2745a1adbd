// Builds the benchmark with the interface's own Vite and runs it: in this Node
// process on jsdom, and with --browser also in Chromium headless.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const interfaceDir = resolve(here, "../../interface");
const require = createRequire(join(interfaceDir, "package.json"));
const { build } = await import(pathToFileURL(require.resolve("vite")).href);

// The bundles live inside the interface's node_modules so that its packages resolve from there.
const outDir = join(interfaceDir, "node_modules", ".penwold-bench");
rmSync(outDir, { recursive: true, force: true });

/** Resolves the bench's package imports as if the interface made them. */
const fromInterface = {
  name: "resolve-from-interface",
  async resolveId(source, importer, options) {
    if (source.startsWith(".") || source.startsWith("/") || source.startsWith("\0") || !importer?.startsWith(here)) return null;
    return this.resolve(source, join(interfaceDir, "src", "main.tsx"), { ...options, skipSelf: true });
  },
};

if (process.argv.includes("--browser")) {
  const browserOut = join(outDir, "browser");
  await build({
    configFile: false,
    root: here,
    base: "./",
    logLevel: "warn",
    plugins: [fromInterface],
    build: { outDir: browserOut, emptyOutDir: true, rolldownOptions: { input: join(here, "browser", "index.html") } },
  });
  const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
  if (!existsSync(chromium)) throw new Error(`Chromium not found at ${chromium} (set CHROMIUM)`);
  const page = `${pathToFileURL(join(browserOut, "browser", "index.html")).href}?runs=${Number(process.env.BENCH_RUNS ?? 10)}`;
  const dom = execFileSync(
    chromium,
    ["--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files", "--virtual-time-budget=600000", "--dump-dom", page],
    { encoding: "utf8", maxBuffer: 16 * 1024 * 1024, stdio: ["ignore", "pipe", "ignore"] },
  );
  const text = /<pre id="out">([\s\S]*?)<\/pre>/.exec(dom)?.[1] ?? dom;
  console.log(text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&"));
  console.log("");
}

await build({
  configFile: false,
  root: interfaceDir,
  logLevel: "warn",
  build: {
    ssr: join(here, "bench.ts"),
    outDir,
    emptyOutDir: false,
    minify: false,
    rolldownOptions: {
      // Packages stay outside the bundle and load from the interface's node_modules.
      external: (id) => !id.startsWith(".") && !id.startsWith("/") && !id.startsWith("\0"),
      output: { entryFileNames: "manuscript-bench.mjs" },
    },
  },
});
await import(pathToFileURL(join(outDir, "manuscript-bench.mjs")).href);
