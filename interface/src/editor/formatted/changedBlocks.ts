import type { Node as PmNode } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { AddMarkStep, AttrStep, RemoveMarkStep, type Step } from "@tiptap/pm/transform";

/** A textblock of the new document and its position. */
export interface TouchedBlock {
  pos: number;
  node: PmNode;
}

interface Range {
  from: number;
  to: number;
}

/** The ranges of the transaction's new document that its steps wrote to, marks and attributes included. */
export function changedRanges(tr: Transaction): Range[] {
  const ranges: Range[] = [];
  const maps = tr.mapping.maps;
  tr.steps.forEach((step: Step, index) => {
    const rest = tr.mapping.slice(index + 1);
    let touched = false;
    maps[index]!.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      touched = true;
      ranges.push({ from: rest.map(newStart, -1), to: rest.map(newEnd, 1) });
    });
    if (touched) return;
    // Steps that change no positions: marks (which split and join text nodes) and node attributes.
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) {
      ranges.push({ from: rest.map(step.from, -1), to: rest.map(step.to, 1) });
    } else if (step instanceof AttrStep) {
      const pos = rest.map(step.pos, 1);
      ranges.push({ from: pos, to: pos + 1 });
    } else {
      const pos = (step as { pos?: unknown }).pos;
      if (typeof pos === "number") ranges.push({ from: rest.map(pos, -1), to: rest.map(pos, 1) + 1 });
    }
  });
  return ranges;
}

/**
 * The textblocks of the new document that a transaction may have changed: those
 * overlapping or touching a changed range, each once, in document order. Only
 * these need their decorations computed again; everything else is mapped.
 */
export function touchedTextblocks(tr: Transaction): TouchedBlock[] {
  const doc = tr.doc;
  const size = doc.content.size;
  const seen = new Map<number, PmNode>();
  for (const range of changedRanges(tr)) {
    const from = Math.max(0, Math.min(range.from, range.to) - 1);
    const to = Math.min(size, Math.max(range.from, range.to) + 1);
    if (from >= to) continue;
    doc.nodesBetween(from, to, (node, pos) => {
      if (node.isTextblock) {
        seen.set(pos, node);
        return false;
      }
      return true;
    });
  }
  return [...seen.entries()].sort((a, b) => a[0] - b[0]).map(([pos, node]) => ({ pos, node }));
}

/** Every textblock of a document with its position. */
export function allTextblocks(doc: PmNode): TouchedBlock[] {
  const blocks: TouchedBlock[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock) {
      blocks.push({ pos, node });
      return false;
    }
    return true;
  });
  return blocks;
}
