// The formatted view's replace all, held to the table the service's replace
// across documents is held to (fixtures/manuscript/replace-cases.json): the
// same tree, query and replacement give the same tree on both sides.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { manuscriptPlainText, type ManuscriptNode } from "../../manuscript";
import { FIXTURES_DIR, withDefaults } from "../../manuscript/testing/fixtures";
import { findSearchMatches } from "../formatted";
import { destroy, formattedEditor } from "../formatted/testSupport";
import { replaceInEditor } from "./formattedReplace";

interface ReplaceCase {
  name: string;
  tree: ManuscriptNode;
  query: string;
  replacement: string;
  caseSensitive: boolean;
  replaced: number;
  expectedTree: ManuscriptNode;
  expectedText?: string;
}

const cases = JSON.parse(readFileSync(join(FIXTURES_DIR, "replace-cases.json"), "utf8")) as ReplaceCase[];
// The editor's search is always case-insensitive.
const editorCases = cases.filter((c) => !c.caseSensitive);

/** The editor keeps an empty paragraph after a closing heading; stored trees need not have it. */
function withoutTrailingEmptyParagraph(tree: ManuscriptNode): ManuscriptNode {
  const content = tree.content ?? [];
  const last = content.at(-1);
  if (last?.type !== "paragraph" || (last.content ?? []).length > 0) return tree;
  return { ...tree, content: content.slice(0, -1) };
}

let open: ReturnType<typeof formattedEditor> | null = null;
afterEach(() => {
  if (open) destroy(open);
  open = null;
});

describe("replace all agrees with the service", () => {
  it("has cases to run", () => {
    expect(editorCases.length).toBeGreaterThan(3);
  });

  it.each(editorCases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    open = formattedEditor(c.tree);
    const matches = findSearchMatches(open.state.doc, c.query);
    expect(matches).toHaveLength(c.replaced);
    replaceInEditor(open, matches, c.replacement);
    const tree = withoutTrailingEmptyParagraph(open.getJSON() as ManuscriptNode);
    expect(withDefaults(tree)).toEqual(withDefaults(c.expectedTree));
    if (c.expectedText !== undefined) expect(manuscriptPlainText(tree)).toBe(c.expectedText);
  });
});
