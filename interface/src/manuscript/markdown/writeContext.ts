import type { Footnote } from "../footnotes/footnotes";

/** The footnotes met so far while writing, with the label each id was given. */
export interface WriteContext {
  footnotes: Footnote[];
  labels: Map<string, string>;
  usedLabels: Set<string>;
}

export function newWriteContext(): WriteContext {
  return { footnotes: [], labels: new Map(), usedLabels: new Set() };
}

/** A label that can stand between "[^" and "]" and read back as itself. */
function isUsableLabel(label: string): boolean {
  return /^[^\s[\]\\^*_~`=+<>&!]+$/u.test(label);
}

/**
 * The label a footnote is written with. An id met before keeps its label. A
 * new footnote takes its own label, or the next ordinal when that is empty;
 * a label that another footnote already took, or that Markdown cannot carry,
 * gives way to the first free ordinal so that every definition stays its own.
 */
export function footnoteMarkerLabel(ctx: WriteContext, id: string, body: string, label: string): string {
  const known = ctx.labels.get(id);
  if (known !== undefined) return known;
  let chosen = label !== "" ? label : String(ctx.footnotes.length + 1);
  if (ctx.usedLabels.has(chosen) || !isUsableLabel(chosen)) {
    let ordinal = ctx.footnotes.length + 1;
    while (ctx.usedLabels.has(String(ordinal))) ordinal += 1;
    chosen = String(ordinal);
  }
  ctx.labels.set(id, chosen);
  ctx.usedLabels.add(chosen);
  ctx.footnotes.push({ id, body, label: chosen });
  return chosen;
}
