// The generated import fixtures (fixtures/import/files, made by
// fixtures/import/make-fixtures.mjs), for tests only.

import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";

function fixturesDir(): string {
  for (let dir = process.cwd(); ; dir = dirname(dir)) {
    const candidate = join(dir, "fixtures", "import", "files");
    if (existsSync(candidate)) return candidate;
    if (dirname(dir) === dir) throw new Error("fixtures/import/files not found");
  }
}

export function importFixture(name: string): Uint8Array {
  return new Uint8Array(readFileSync(join(fixturesDir(), name)));
}
