import type { Node as PmNode } from "@tiptap/pm/model";
import { TextSelection, type EditorState, type Selection } from "@tiptap/pm/state";

/** Letters, digits, apostrophes (' and ’) and hyphens make up words. */
const WORD_CHARACTER = /^[\p{L}\p{M}\p{N}'’-]$/u;

export function isWordCharacter(character: string | undefined): boolean {
  return character !== undefined && WORD_CHARACTER.test(character);
}

/**
 * The word at an offset of a text: the character at the offset, or else the
 * one before it, must belong to a word; the word extends over the adjacent
 * word characters. Null when neither does.
 */
export function wordAt(text: string, offset: number): { start: number; end: number } | null {
  let seed = -1;
  if (isWordCharacter(text[offset])) seed = offset;
  else if (offset > 0 && isWordCharacter(text[offset - 1])) seed = offset - 1;
  if (seed < 0) return null;
  let start = seed;
  let end = seed + 1;
  while (start > 0 && isWordCharacter(text[start - 1])) start -= 1;
  while (end < text.length && isWordCharacter(text[end])) end += 1;
  return { start, end };
}

/** A block's text with every inline leaf as one U+FFFC, so offsets are positions inside the block. */
export function blockText(block: PmNode): string {
  return block.textBetween(0, block.content.size, undefined, "\uFFFC");
}

/**
 * The selection a right-click at `pos` makes: the word under the pointer when
 * there is one, else a caret at the pointer (clamped between 1 and the content
 * size); with no position, a caret at the current selection's end.
 */
export function rightClickSelection(state: EditorState, pos: number | null): Selection {
  const doc = state.doc;
  const size = doc.content.size;
  if (pos === null) return TextSelection.near(doc.resolve(state.selection.to));
  const clamped = Math.max(1, Math.min(pos, size));
  const $pos = doc.resolve(clamped);
  if ($pos.parent.isTextblock) {
    const start = $pos.start();
    const word = wordAt(blockText($pos.parent), clamped - start);
    if (word) return TextSelection.create(doc, start + word.start, start + word.end);
  }
  return TextSelection.near($pos);
}
