import type { ManuscriptNode } from "../types";

const INLINE_TYPES = new Set(["text", "hardBreak", "footnoteReference"]);

/** Whether a node of the tree is a block (anything that is not inline). */
export function isBlockNode(node: ManuscriptNode): boolean {
  return node.type !== "doc" && !INLINE_TYPES.has(node.type) && node.text === undefined;
}

/**
 * The block text of a tree, as the editor produces it: every block but the one
 * at the very start is preceded by a blank line, nested blocks included; text
 * adds its characters, a hard break a line feed, other inline leaves nothing.
 */
export function manuscriptBlockText(tree: ManuscriptNode): string {
  const parts: string[] = [];
  let atStart = true;
  const visit = (node: ManuscriptNode): void => {
    if (node.type === "text") {
      if (node.text) parts.push(node.text);
      atStart = false;
      return;
    }
    if (node.type === "hardBreak") {
      parts.push("\n");
      atStart = false;
      return;
    }
    if (node.type !== "doc" && !INLINE_TYPES.has(node.type)) {
      if (!atStart) parts.push("\n\n");
      atStart = false;
    }
    if (node.content) for (const child of node.content) visit(child);
  };
  visit(tree);
  return parts.join("");
}
