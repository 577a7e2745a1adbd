import type { Node as PmNode, Slice } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { AttrStep, ReplaceAroundStep, ReplaceStep } from "@tiptap/pm/transform";

const FOOTNOTE = "footnoteReference";

function sliceHasFootnote(slice: Slice): boolean {
  let found = false;
  slice.content.descendants((node) => {
    if (found) return false;
    if (node.type.name === FOOTNOTE) found = true;
    return !found;
  });
  return found;
}

function rangeHasFootnote(doc: PmNode, from: number, to: number): boolean {
  if (to <= from) return false;
  let found = false;
  doc.nodesBetween(from, to, (node) => {
    if (found) return false;
    if (node.type.name === FOOTNOTE) found = true;
    return !found;
  });
  return found;
}

/**
 * Whether a transaction may have changed the footnotes' order or labels: it
 * removed, inserted, moved or relabelled a reference. Looks only at what the
 * steps replaced, never at the whole document.
 */
export function touchesFootnotes(tr: Transaction): boolean {
  return tr.steps.some((step, index) => {
    const before = tr.docs[index]!;
    if (step instanceof ReplaceStep || step instanceof ReplaceAroundStep) {
      const { from, to, slice } = step as unknown as { from: number; to: number; slice: Slice };
      return sliceHasFootnote(slice) || rangeHasFootnote(before, from, to);
    }
    if (step instanceof AttrStep) return before.nodeAt(step.pos)?.type.name === FOOTNOTE;
    return false;
  });
}
