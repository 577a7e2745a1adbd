// Builds lib/chapters.ts with the interface's own Vite (its packages resolve
// from interface/node_modules) and answers its `chapter(targetChars, seed)`.
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { benchDir, repo } from "./common.mjs";

let loaded;

export async function chapters() {
  if (loaded) return loaded;
  const interfaceDir = join(repo, "interface");
  const require = createRequire(join(interfaceDir, "package.json"));
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const outDir = join(interfaceDir, "node_modules", ".penwold-bench-chapters");
  await build({
    configFile: false,
    root: interfaceDir,
    logLevel: "warn",
    build: {
      ssr: join(benchDir, "lib", "chapters.ts"),
      outDir,
      emptyOutDir: true,
      minify: false,
      rolldownOptions: {
        external: (id) => !id.startsWith(".") && !id.startsWith("/") && !id.startsWith("\0"),
        output: { entryFileNames: "chapters.mjs" },
      },
    },
  });
  loaded = await import(pathToFileURL(join(outDir, "chapters.mjs")).href);
  return loaded;
}
