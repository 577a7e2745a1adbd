import type { Node as PmNode } from "@tiptap/pm/model";

/**
 * A match of the editor's search: positions in the tree. A match in a
 * footnote's body covers the footnote's reference and says where in the body
 * it lies.
 */
export interface SearchMatch {
  from: number;
  to: number;
  footnote?: { start: number; end: number };
}

/** The query as the editor searches for it: trimmed and lower-cased with the locale's rules; "" when blank. */
export function normalizeQuery(query: unknown): string {
  return typeof query === "string" ? query.trim().toLocaleLowerCase() : "";
}

/**
 * The lower-cased text and, when lower-casing changed its length (a dotted
 * capital I, for instance), the offset in the original text of every code unit
 * of the lower-cased one.
 */
function lowerCased(text: string): { lower: string; origin: number[] | null } {
  const lower = text.toLocaleLowerCase();
  if (lower.length === text.length) return { lower, origin: null };
  const origin: number[] = [];
  let built = "";
  let offset = 0;
  for (const character of text) {
    const folded = character.toLocaleLowerCase();
    for (let unit = 0; unit < folded.length; unit += 1) origin.push(offset);
    built += folded;
    offset += character.length;
  }
  origin.push(offset);
  return { lower: built, origin };
}

/**
 * Offsets of the needle (already normalised) in a text, left to right, without
 * overlaps: the search resumes after the end of each match.
 */
export function findInText(text: string, needle: string): Array<[number, number]> {
  if (needle === "" || text.length === 0) return [];
  const { lower, origin } = lowerCased(text);
  const found: Array<[number, number]> = [];
  for (let index = lower.indexOf(needle); index !== -1; index = lower.indexOf(needle, index + needle.length)) {
    const end = index + needle.length;
    found.push(origin ? [origin[index]!, origin[end]!] : [index, end]);
  }
  return found;
}

/** The matches inside one textblock: each text node and each footnote's body searched on its own. */
export function textblockMatches(block: PmNode, blockPos: number, needle: string): SearchMatch[] {
  const matches: SearchMatch[] = [];
  block.forEach((child, offset) => {
    const start = blockPos + 1 + offset;
    if (child.isText) {
      for (const [from, to] of findInText(child.text ?? "", needle)) matches.push({ from: start + from, to: start + to });
    } else if (child.type.name === "footnoteReference" && typeof child.attrs.body === "string") {
      for (const [from, to] of findInText(child.attrs.body, needle)) matches.push({ from: start, to: start + child.nodeSize, footnote: { start: from, end: to } });
    }
  });
  return matches;
}

/**
 * Every match of a query in a tree, in document order: each text node is
 * searched separately (a match never spans two text nodes), case-insensitively,
 * and so is each footnote's body, where its reference stands.
 * The find bar's match list; the search highlight draws the same matches.
 */
export function findSearchMatches(doc: PmNode, query: string): SearchMatch[] {
  const needle = normalizeQuery(query);
  if (needle === "") return [];
  const matches: SearchMatch[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    matches.push(...textblockMatches(node, pos, needle));
    return false;
  });
  return matches;
}
