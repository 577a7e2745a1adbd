import type { Node as PmNode } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { type Decoration, DecorationSet } from "@tiptap/pm/view";
import { allTextblocks, touchedTextblocks, type TouchedBlock } from "./changed-blocks";

/** Builds the decorations of one textblock. */
export type BlockDecorator = (block: TouchedBlock) => Decoration[];

/** A decoration set kept per textblock, and how many blocks its last update had to compute. */
export interface BlockDecorations {
  set: DecorationSet;
  /** Textblocks computed by the update that produced this set (a measure for tests and benchmarks). */
  computedBlocks: number;
}

/** The decorations of a whole document (when a guide is switched on or its query changes). */
export function decorateDocument(doc: PmNode, decorate: BlockDecorator): BlockDecorations {
  const blocks = allTextblocks(doc);
  const decorations: Decoration[] = [];
  for (const block of blocks) decorations.push(...decorate(block));
  return { set: DecorationSet.create(doc, decorations), computedBlocks: blocks.length };
}

/**
 * The decorations after a document change: the old set is mapped through the
 * transaction and only the textblocks the transaction touched are computed
 * again. Untouched blocks keep their mapped decorations.
 */
export function redecorateChanged(previous: DecorationSet, tr: Transaction, decorate: BlockDecorator): BlockDecorations {
  let set = previous.map(tr.mapping, tr.doc);
  const blocks = touchedTextblocks(tr);
  for (const block of blocks) {
    const start = block.pos;
    const end = block.pos + block.node.nodeSize;
    const stale = set.find(start, end).filter((decoration) => decoration.from >= start && decoration.to <= end);
    if (stale.length > 0) set = set.remove(stale);
    const fresh = decorate(block);
    if (fresh.length > 0) set = set.add(tr.doc, fresh);
  }
  return { set, computedBlocks: blocks.length };
}
