// @vitest-environment node
// The lint gate's own rules, run through the real config: a zone or a name
// pattern that matches nothing would let every import and file pass.

import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const interfaceRoot = fileURLToPath(new URL("..", import.meta.url));
// Import cycles need the whole graph parsed; they are the plugin's own business.
const eslint = new ESLint({ cwd: interfaceRoot, overrideConfig: { rules: { "import-x/no-cycle": "off" } } });

async function problems(file, source) {
  const [result] = await eslint.lintText(source, { filePath: `${interfaceRoot}src/${file}` });
  return result.messages.map((message) => message.ruleId);
}

const layerCases = [
  { file: "lib/probe.ts", from: "../shell/Shell", allowed: false },
  { file: "lib/probe.ts", from: "../catalog/i18n", allowed: false },
  { file: "native/probe.ts", from: "../lib/observable", allowed: true },
  { file: "manuscript/probe.ts", from: "../catalog/i18n", allowed: false },
  { file: "session/probe.ts", from: "../native/host", allowed: true },
  { file: "session/probe.ts", from: "../workspace/client/api", allowed: false },
  { file: "session/probe.ts", from: "../shell/WorkspaceRoot", allowed: false },
  { file: "workspace/probe.ts", from: "../session/apiError", allowed: true },
  { file: "workspace/probe.ts", from: "../shell/Shell", allowed: false },
  { file: "workspace/probe.ts", from: "../editor/OpenDocument", allowed: false },
  { file: "editor/probe.ts", from: "../workspace/client/api", allowed: true },
  { file: "editor/probe.ts", from: "../shell/Shell", allowed: false },
  { file: "shell/probe.ts", from: "../editor/OpenDocument", allowed: true },
  { file: "shell/probe.ts", from: "../app/boot", allowed: false },
  { file: "app/probe.ts", from: "../shell/WorkspaceRoot", allowed: true },
];

describe("the lint gate", () => {
  it.each(layerCases)("$file importing $from: allowed $allowed", async ({ file, from, allowed }) => {
    const found = await problems(file, `import * as probe from "${from}";\nexport const used = probe;\n`);
    expect(found).toEqual(allowed ? [] : ["import-x/no-restricted-paths"]);
  }, 30_000);

  it.each([
    { file: "workspace/ui/TreeRow.tsx", ok: true },
    { file: "workspace/ui/treeRow.ts", ok: true },
    { file: "workspace/ui/useTreeRow.ts", ok: true },
    { file: "workspace/ui/TreeRow.test.tsx", ok: true },
    { file: "workspace/ui/TreeRow.ts", ok: false },
    { file: "workspace/ui/tree-row.ts", ok: false },
    { file: "workspace/ui/tree_row.test.ts", ok: false },
    { file: "workspace/Ui/treeRow.ts", ok: false },
    { file: "workspace/tree-rows/treeRow.ts", ok: false },
  ])("names $file: ok $ok", async ({ file, ok }) => {
    expect(await problems(file, "export const value = 1;\n")).toEqual(ok ? [] : ["penwold/file-name"]);
  }, 30_000);
});
