import { stringAttr, type ManuscriptNode } from "../types";

export interface Footnote {
  id: string;
  body: string;
  label: string;
}

/**
 * The footnotes of a tree in order of first occurrence: a reference counts
 * only with a non-empty id and body, and a repeated id counts once.
 */
export function collectFootnotes(tree: ManuscriptNode): Footnote[] {
  const found: Footnote[] = [];
  const seen = new Set<string>();
  const visit = (node: ManuscriptNode): void => {
    if (node.type === "footnoteReference") {
      const id = stringAttr(node, "id");
      const body = stringAttr(node, "body");
      if (id !== "" && body !== "" && !seen.has(id)) {
        seen.add(id);
        found.push({ id, body, label: stringAttr(node, "label") });
      }
      return;
    }
    if (node.content) for (const child of node.content) visit(child);
  };
  visit(tree);
  return found;
}
