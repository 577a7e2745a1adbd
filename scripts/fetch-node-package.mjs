// Fetches one npm package's tarball from the registry with node alone and
// checks it against the registry's sha512 integrity: install-deps.sh's way to
// a recent Node when `npm pack` fails (an old npm, a broken npm install).
// Runs on any node from 18 on (global fetch).
//
//   node scripts/fetch-node-package.mjs NAME VERSION REGISTRY OUT_FILE
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";

const [name, version, registry, out] = process.argv.slice(2);
if (!out) {
  console.error("usage: fetch-node-package.mjs NAME VERSION REGISTRY OUT_FILE");
  process.exit(2);
}
const base = registry.endsWith("/") ? registry : `${registry}/`;

async function get(url) {
  const response = await fetch(url, { signal: AbortSignal.timeout(600_000) });
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  return response;
}

try {
  const manifest = await (await get(`${base}${name}/${version}`)).json();
  const { tarball, integrity } = manifest.dist ?? {};
  if (!tarball || !integrity?.startsWith("sha512-")) throw new Error(`${name}@${version}: the registry gives no tarball with a sha512 integrity`);
  const bytes = Buffer.from(await (await get(tarball)).arrayBuffer());
  const actual = `sha512-${createHash("sha512").update(bytes).digest("base64")}`;
  if (actual !== integrity) throw new Error(`${tarball}: integrity mismatch`);
  writeFileSync(out, bytes);
} catch (error) {
  console.error(`${error.message}${error.cause ? ` (${error.cause.code ?? error.cause.message})` : ""}`);
  process.exit(1);
}
