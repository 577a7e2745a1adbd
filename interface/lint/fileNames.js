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
export const pendingRenames = new Set([
  "editor/formatted/annotation-highlight.ts",
  "editor/formatted/block-decorations.ts",
  "editor/formatted/caret-blocks.ts",
  "editor/formatted/changed-blocks.ts",
  "editor/formatted/context-selection.ts",
  "editor/formatted/footnote-changes.ts",
  "editor/formatted/invisible-characters.ts",
  "editor/formatted/menu-placement.ts",
  "editor/formatted/mobile-focus.ts",
  "editor/formatted/search-highlight.ts",
  "editor/formatted/search-text.ts",
  "editor/formatted/selection-text.ts",
  "editor/formatted/smart-quotes.ts",
  "editor/formatted/test-support.tsx",
  "editor/formatted/word-selection.ts",
  "manuscript/footnotes/footnote-id.ts",
  "manuscript/markdown/align-wrapper.ts",
  "manuscript/markdown/html-elements.ts",
  "manuscript/markdown/markdown-parser.ts",
  "manuscript/markdown/read-markdown.ts",
  "manuscript/markdown/token-dom.test.ts",
  "manuscript/markdown/token-dom.ts",
  "manuscript/markdown/write-context.ts",
  "manuscript/markdown/write-inline.ts",
  "manuscript/markdown/write-markdown.ts",
  "manuscript/notes/note-comments.test.ts",
  "manuscript/notes/note-comments.ts",
  "manuscript/paste/html-to-plain-paragraphs.ts",
  "manuscript/paste/looks-like-markdown.ts",
  "manuscript/paste/normalize-pasted-text.ts",
  "manuscript/paste/pasted-text-to-markdown.ts",
  "manuscript/paste/plain-text-to-slice.ts",
  "manuscript/schema/footnote-reference.ts",
  "manuscript/schema/page-break.ts",
  "manuscript/test-support/fixtures.ts",
  "manuscript/test-support/random-tree.ts",
  "manuscript/text/block-text.ts",
  "manuscript/text/plain-text.test.ts",
  "manuscript/text/plain-text.ts",
  "manuscript/tree/heading-level.ts",
  "manuscript/tree/parse-stored-tree.test.ts",
  "manuscript/tree/parse-stored-tree.ts",
  "native/bridge-shim.test.ts",
  "session/test-support.ts",
  "shell/ShellContext.ts",
  "workspace/test-support.ts",
]);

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
