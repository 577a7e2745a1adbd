import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

/**
 * The class on the top-level blocks at and beside the selection's ends.
 *
 * In browsers, top-level blocks skip style and layout while far from the
 * viewport (`content-visibility: auto`, see formatted.css). Chromium decides
 * whether such a block is on screen only at the next frame, and until then it
 * edits inside it as if it were hidden: the first key typed into a paragraph
 * that Enter just made left the caret in front of the new character, so the
 * rest of the word went in before it. Blocks carrying this class never skip
 * their layout; the class is there from the transaction that creates the
 * block, before any key can reach it.
 */
export const CARET_BLOCK_CLASS = "penwold-caret-block";

export const CARET_BLOCKS_KEY = new PluginKey<CaretBlocksState>("penwold-caret-blocks");

interface CaretBlocksState {
  /** Top-level block indexes that carry the class, sorted. */
  indexes: number[];
  decorations: DecorationSet;
}

/** The top-level block indexes at the anchor and the head, each with its neighbours. */
export function caretBlockIndexes(state: EditorState): number[] {
  const { doc, selection } = state;
  const count = doc.childCount;
  if (count === 0) return [];
  const picked = new Set<number>();
  for (const pos of [selection.anchor, selection.head]) {
    const index = Math.min(doc.resolve(Math.min(Math.max(pos, 0), doc.content.size)).index(0), count - 1);
    for (const near of [index - 1, index, index + 1]) if (near >= 0 && near < count) picked.add(near);
  }
  return [...picked].sort((a, b) => a - b);
}

function build(state: EditorState, indexes: number[]): DecorationSet {
  const decorations: Decoration[] = [];
  let next = 0;
  state.doc.forEach((node, offset, index) => {
    if (index !== indexes[next]) return;
    decorations.push(Decoration.node(offset, offset + node.nodeSize, { class: CARET_BLOCK_CLASS }));
    next += 1;
  });
  return DecorationSet.create(state.doc, decorations);
}

function same(a: number[], b: number[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

/** Keeps the blocks around the caret out of the browsers' skipped layout. */
export const CaretBlocks = Extension.create({
  name: "caretBlocks",

  addProseMirrorPlugins() {
    return [
      new Plugin<CaretBlocksState>({
        key: CARET_BLOCKS_KEY,
        state: {
          init: (_config, state) => {
            const indexes = caretBlockIndexes(state);
            return { indexes, decorations: build(state, indexes) };
          },
          apply(tr, previous, _old, state) {
            if (!tr.docChanged && !tr.selectionSet) return previous;
            const indexes = caretBlockIndexes(state);
            // A key typed inside the same block keeps the set, mapped.
            if (same(indexes, previous.indexes)) {
              const mapped = tr.docChanged ? previous.decorations.map(tr.mapping, tr.doc) : previous.decorations;
              if (mapped.find().length === indexes.length) return { indexes, decorations: mapped };
            }
            return { indexes, decorations: build(state, indexes) };
          },
        },
        props: {
          decorations: (state) => CARET_BLOCKS_KEY.getState(state)?.decorations ?? DecorationSet.empty,
        },
      }),
    ];
  },
});
