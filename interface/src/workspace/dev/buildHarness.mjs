// Builds the screenshot harness into a folder of your choice:
//   node interface/src/workspace/dev/buildHarness.mjs /tmp/harness
// then serve that folder over HTTP and open harness.html (add ?empty for no projects).
import { fileURLToPath } from "node:url";
import { build, loadConfigFromFile } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));
const interfaceRoot = fileURLToPath(new URL("../../..", import.meta.url));
const outDir = process.argv[2];
// The Lingui plugin finds its configuration from the working folder.
process.chdir(interfaceRoot);
if (!outDir) throw new Error("usage: buildHarness.mjs OUTPUT_FOLDER");
const loaded = await loadConfigFromFile({ command: "build", mode: "production" }, `${interfaceRoot}/vite.config.ts`);
await build({
  ...loaded.config,
  configFile: false,
  root: here,
  base: "./",
  build: { ...loaded.config.build, outDir, emptyOutDir: true, rollupOptions: { input: `${here}/harness.html` } },
});
