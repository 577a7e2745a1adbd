// Anchoring a note chosen in the Markdown source to a range of the tree: the
// selection is looked up in the text blocks of the formatted surface, first as
// typed, then with its Markdown emphasis taken away.

import type { Node as ProseMirrorNode } from "@tiptap/pm/model";

/** The selection without Markdown emphasis, code ticks, strike marks or link targets, trimmed. */
export function plainSelection(text: string): string {
  return text
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\*\*([\s\S]*?)\*\*/g, "$1")
    .replace(/~~([\s\S]*?)~~/g, "$1")
    .replace(/`([^`]*)`/g, "$1")
    .replace(/(^|[^*])\*(?!\*)([^*]+?)\*(?!\*)/g, "$1$2")
    .trim();
}

/** 1 + the number of occurrences of `selected` that start before `from` (occurrences may overlap). */
export function occurrenceNumber(text: string, selected: string, from: number): number {
  if (selected === "") return 1;
  let count = 0;
  for (let at = text.indexOf(selected); at >= 0 && at < from; at = text.indexOf(selected, at + 1)) count += 1;
  return count + 1;
}

interface BlockText {
  text: string;
  /** The tree position of each character of `text`. */
  positions: number[];
}

/** The characters of every text block, in document order, each with its position (inline leaves hold none). */
function blockTexts(doc: ProseMirrorNode): BlockText[] {
  const blocks: BlockText[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    const block: BlockText = { text: "", positions: [] };
    node.forEach((child, offset) => {
      if (!child.isText || !child.text) return;
      const start = pos + 1 + offset;
      block.text += child.text;
      for (let i = 0; i < child.text.length; i += 1) block.positions.push(start + i);
    });
    blocks.push(block);
    return false;
  });
  return blocks;
}

/** The k-th occurrence (from 1) of `needle` over the blocks, as a tree range. */
function nthOccurrence(blocks: BlockText[], needle: string, k: number): { from: number; to: number } | null {
  if (needle === "") return null;
  let seen = 0;
  for (const block of blocks) {
    for (let at = block.text.indexOf(needle); at >= 0; at = block.text.indexOf(needle, at + 1)) {
      seen += 1;
      if (seen === k) {
        const from = block.positions[at] ?? 0;
        const to = (block.positions[at + needle.length - 1] ?? from) + 1;
        return { from, to };
      }
    }
  }
  return null;
}

/**
 * Where a note on the `k`-th occurrence of `selected` goes in the tree: that
 * occurrence, else the k-th of its plain form, else the first of the plain
 * form; null when none is there. The quote is always the plain form.
 */
export function anchorNote(doc: ProseMirrorNode, selected: string, k: number): { from: number; to: number; quote: string } | null {
  const blocks = blockTexts(doc);
  const plain = plainSelection(selected);
  const found = nthOccurrence(blocks, selected, k) ?? nthOccurrence(blocks, plain, k) ?? nthOccurrence(blocks, plain, 1);
  return found ? { ...found, quote: plain } : null;
}
