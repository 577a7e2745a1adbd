import type { Node as PmNode } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { type Decoration, DecorationSet } from "@tiptap/pm/view";
import { allTextblocks, touchedTextblocks, type TouchedBlock } from "./changedBlocks";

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

function byPosition(a: Decoration, b: Decoration): number {
  return a.from - b.from || a.to - b.to;
}

function sameDecorations(a: Decoration[], b: Decoration[]): boolean {
  if (a.length !== b.length) return false;
  const left = [...a].sort(byPosition);
  const right = [...b].sort(byPosition);
  // Decoration#eq compares the range and the kind (attributes, widget key); it is not in the typings.
  return left.every((decoration, index) => (decoration as unknown as { eq(other: Decoration): boolean }).eq(right[index]!));
}

/**
 * The decorations after a document change: the old set is mapped through the
 * transaction and only the textblocks the transaction touched are computed
 * again. Untouched blocks keep their mapped decorations.
 */
export function redecorateChanged(
  previous: DecorationSet,
  tr: Transaction,
  decorate: BlockDecorator,
  /** Told each recomputed block's mapped old decorations and its new ones. */
  observe?: (stale: Decoration[], fresh: Decoration[]) => void,
): BlockDecorations {
  let set = previous.map(tr.mapping, tr.doc);
  const blocks = touchedTextblocks(tr);
  for (const block of blocks) {
    const start = block.pos;
    const end = block.pos + block.node.nodeSize;
    const stale = set.find(start, end).filter((decoration) => decoration.from >= start && decoration.to <= end);
    const fresh = decorate(block);
    observe?.(stale, fresh);
    // Most keystrokes leave a block's decorations where mapping put them.
    if (sameDecorations(stale, fresh)) continue;
    if (stale.length > 0) set = set.remove(stale);
    if (fresh.length > 0) set = set.add(tr.doc, fresh);
  }
  return { set, computedBlocks: blocks.length };
}
