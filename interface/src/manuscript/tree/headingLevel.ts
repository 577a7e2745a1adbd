import type { ManuscriptNode } from "../types";

/** The level a stored heading is given when its own is not 1 to 6. */
export const REPAIRED_HEADING_LEVEL = 3;

export function isHeadingLevel(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= 6;
}

/** The level the heading is written and shown with; an absent level is the default 1. */
export function headingLevel(node: ManuscriptNode): number {
  if (node.attrs === undefined || !("level" in node.attrs) || node.attrs.level === undefined) return 1;
  const level = node.attrs.level;
  return isHeadingLevel(level) ? level : REPAIRED_HEADING_LEVEL;
}
