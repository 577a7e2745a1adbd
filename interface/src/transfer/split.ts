// A long imported document is cut into parts at the headings of the
// smallest level that occurs more than once.

import type { ManuscriptNode } from "../manuscript/types";
import { blockPlainText, joinBlockText, shortenTitle, type ImportedDocument } from "./textImport";

/** Longer plain text than this may be split. */
export const SPLIT_THRESHOLD = 20000;

export interface DocumentPart extends ImportedDocument {
  number: number;
}

function levelOf(block: ManuscriptNode): number | null {
  if (block.type !== "heading") return null;
  const level = block.attrs?.level;
  return typeof level === "number" ? level : 1;
}

/** The parts of a long document, or null when it stays whole. */
export function splitDocument(document: ImportedDocument): DocumentPart[] | null {
  if (document.contentText.length <= SPLIT_THRESHOLD) return null;
  const blocks = document.contentJson.content ?? [];
  const counts = new Map<number, number>();
  for (const block of blocks) {
    const level = levelOf(block);
    if (level !== null) counts.set(level, (counts.get(level) ?? 0) + 1);
  }
  const repeated = [...counts].filter(([, count]) => count > 1).map(([level]) => level);
  if (repeated.length === 0) return null;
  const cut = Math.min(...repeated);

  // The blocks before the first cut heading open the first part.
  const groups: ManuscriptNode[][] = [[]];
  let seenCut = false;
  for (const block of blocks) {
    if (levelOf(block) === cut) {
      if (seenCut) groups.push([]);
      seenCut = true;
    }
    groups[groups.length - 1]!.push(block);
  }
  if (groups.length < 2) return null;
  return groups.map((group, index) => {
    const heading = group.find((block) => block.type === "heading");
    const headingTitle = heading ? shortenTitle(blockPlainText(heading)) : "";
    return {
      number: index + 1,
      title: headingTitle || `${document.title} ${index + 1}`,
      contentJson: { type: "doc", content: group },
      contentText: joinBlockText(group),
    };
  });
}
