// The file-name convention of src/: a file whose main export is a React
// component is named in PascalCase after it (DocumentEditor.tsx); every other
// file is camelCase (saveScheduler.ts, useTheme.ts); folders are lower-case.
// Tests take the name of what they test (DocumentEditor.test.tsx).

const pascal = /^[A-Z][A-Za-z0-9]*$/;
const camel = /^[a-z][A-Za-z0-9]*$/;
const folder = /^[a-z][a-z0-9]*$/;

/**
 * What is wrong with the name of a file at `path` (relative to src/), or null.
 * Type declaration files name the module they describe and are not checked.
 */
export function fileNameProblem(path) {
  const parts = path.split("/");
  const name = parts.pop();
  const badFolder = parts.find((part) => !folder.test(part));
  if (badFolder) return `the folder "${badFolder}" is not one lower-case word`;
  if (name.endsWith(".d.ts")) return null;
  const match = /^(.*?)(\.test)?\.(tsx?|mjs)$/.exec(name);
  if (!match) return null;
  const [, stem, , extension] = match;
  if (pascal.test(stem)) return extension === "tsx" ? null : `"${name}" is PascalCase, which names a React component's .tsx file`;
  if (camel.test(stem)) return null;
  return `"${name}" is neither PascalCase (a component) nor camelCase`;
}

// Files named before the convention, renamed once the work under way on
// them has landed. TODO: rename these and empty the list.
export const pendingRenames = new Set([]);

export const fileNamesPlugin = {
  rules: {
    "file-name": {
      meta: { type: "suggestion", schema: [], docs: { description: "Enforces the file-name convention of src/" } },
      create(context) {
        return {
          Program(node) {
            const normalised = context.filename.replaceAll("\\", "/");
            const at = normalised.lastIndexOf("/src/");
            if (at < 0) return;
            const path = normalised.slice(at + "/src/".length);
            if (pendingRenames.has(path)) return;
            const problem = fileNameProblem(path);
            if (problem) context.report({ node, message: `${problem} (see interface/README.md).` });
          },
        };
      },
    },
  },
};
