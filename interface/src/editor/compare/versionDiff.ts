// What changed between two texts of one document: paragraphs first, then the
// words inside the paragraphs that changed. Marks stay out of the diff; a
// paragraph whose words are the same but whose formatting is not is reported
// as a formatting change, and a paragraph that left one place and appears
// unchanged at another is a move rather than a deletion and an insertion.
//
// The paragraph diff and the word diff are the `diff` package's (Myers'
// algorithm, O((N+M)·D)): on a long chapter with few changed paragraphs D is
// small, and only changed paragraphs are diffed word by word.

import { diffArrays, diffWordsWithSpace } from "diff";
import type { ManuscriptMark, ManuscriptNode } from "../../manuscript";

/** One paragraph of a text: its words as read, and what its formatting looks like. */
export interface Paragraph {
  text: string;
  /** Block kind, heading level, marks and footnotes, as one comparable string. */
  format: string;
}

export type WordPart = { op: "same" | "insert" | "delete"; text: string };

export type Change =
  | { kind: "same"; before: Paragraph; after: Paragraph }
  | { kind: "insert"; after: Paragraph }
  | { kind: "delete"; before: Paragraph }
  | { kind: "change"; before: Paragraph; after: Paragraph; words: WordPart[] }
  | { kind: "format"; before: Paragraph; after: Paragraph }
  /** Shown where the paragraph now stands; `from` is its number (from 1) in the older text. */
  | { kind: "move"; after: Paragraph; from: number };

export interface Comparison {
  changes: Change[];
  summary: { wordsAdded: number; wordsRemoved: number; paragraphsChanged: number };
}

const WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;

function countWords(text: string): number {
  return text.match(WORD)?.length ?? 0;
}

function markKey(marks: readonly ManuscriptMark[] | undefined): string {
  if (!marks || marks.length === 0) return "";
  return marks
    .map((mark) => (mark.attrs && Object.keys(mark.attrs).length > 0 ? `${mark.type}${JSON.stringify(mark.attrs)}` : mark.type))
    .sort()
    .join("+");
}

/** The paragraphs of a tree, in reading order: every text block, with the kinds of blocks around it. */
export function paragraphsOf(tree: ManuscriptNode): Paragraph[] {
  const out: Paragraph[] = [];
  const walk = (node: ManuscriptNode, path: string) => {
    const children = node.content ?? [];
    const inline = children.length > 0 && children.every((child) => child.type === "text" || child.type === "hardBreak" || child.type === "footnoteReference" || child.type === "image");
    if (node.type !== "doc" && (inline || children.length === 0) && node.type !== "pageBreak" && node.type !== "horizontalRule") {
      let text = "";
      let format = `${path}${node.type}${node.attrs?.level !== undefined ? `:${String(node.attrs.level)}` : ""}|`;
      for (const child of children) {
        if (child.type === "text") {
          text += child.text ?? "";
          const key = markKey(child.marks);
          if (key !== "") format += `${text.length - (child.text ?? "").length}-${text.length}:${key};`;
        } else if (child.type === "hardBreak") {
          text += "\n";
        } else if (child.type === "footnoteReference") {
          format += `^${text.length}:${typeof child.attrs?.body === "string" ? child.attrs.body : ""};`;
        }
      }
      out.push({ text, format });
      return;
    }
    if (node.type === "pageBreak" || node.type === "horizontalRule") {
      out.push({ text: "", format: `${path}${node.type}|` });
      return;
    }
    const inner = node.type === "doc" ? path : `${path}${node.type}>`;
    for (const child of children) walk(child, inner);
  };
  walk(tree, "");
  // Empty paragraphs carry nothing a writer compares.
  return out.filter((paragraph) => paragraph.text.trim() !== "" || paragraph.format.includes("pageBreak") || paragraph.format.includes("horizontalRule"));
}

/** Below this share of unchanged letters, a paragraph reads as rewritten: old text out, new text in. */
const REWRITTEN_BELOW = 0.3;

function wordParts(before: string, after: string): WordPart[] {
  const parts: WordPart[] = diffWordsWithSpace(before, after).map((part) => ({ op: part.added ? "insert" : part.removed ? "delete" : "same", text: part.value }));
  const letters = (text: string) => text.replace(/\s+/g, "").length;
  const kept = parts.reduce((sum, part) => sum + (part.op === "same" ? letters(part.text) : 0), 0);
  const longer = Math.max(letters(before), letters(after));
  if (longer > 0 && kept / longer < REWRITTEN_BELOW) {
    return [
      { op: "delete", text: before },
      { op: "insert", text: after },
    ];
  }
  return parts;
}

/** Compares the paragraphs of an older and a newer text. */
export function compareParagraphs(before: readonly Paragraph[], after: readonly Paragraph[]): Comparison {
  const hunks = diffArrays(
    before.map((p) => p.text),
    after.map((p) => p.text),
  );
  // Walk the hunks, keeping the paragraphs on both sides in step.
  type Raw = { kind: "same"; b: number; a: number } | { kind: "delete"; b: number } | { kind: "insert"; a: number };
  const raw: Raw[] = [];
  let b = 0;
  let a = 0;
  for (const hunk of hunks) {
    for (let i = 0; i < hunk.count!; i += 1) {
      if (hunk.added) raw.push({ kind: "insert", a: a++ });
      else if (hunk.removed) raw.push({ kind: "delete", b: b++ });
      else raw.push({ kind: "same", b: b++, a: a++ });
    }
  }

  // Moves: a deleted paragraph whose text is inserted unchanged elsewhere.
  const deletedByText = new Map<string, number[]>();
  for (const entry of raw) {
    if (entry.kind !== "delete") continue;
    const text = before[entry.b]!.text;
    if (text.trim() === "") continue;
    const list = deletedByText.get(text) ?? [];
    list.push(entry.b);
    deletedByText.set(text, list);
  }
  const movedFrom = new Map<number, number>(); // after index -> before index
  const movedAway = new Set<number>();
  for (const entry of raw) {
    if (entry.kind !== "insert") continue;
    const list = deletedByText.get(after[entry.a]!.text);
    const from = list?.shift();
    if (from === undefined) continue;
    movedFrom.set(entry.a, from);
    movedAway.add(from);
  }

  const changes: Change[] = [];
  let wordsAdded = 0;
  let wordsRemoved = 0;
  // Deletions and insertions side by side are paired, in order, as changed
  // paragraphs; a move among them keeps its place in the newer text.
  let pendingDeletes: number[] = [];
  let pendingInserts: number[] = [];
  const flush = () => {
    const plain = pendingInserts.filter((index) => !movedFrom.has(index));
    const pairs = Math.min(pendingDeletes.length, plain.length);
    for (const index of pendingDeletes.slice(pairs)) {
      wordsRemoved += countWords(before[index]!.text);
      changes.push({ kind: "delete", before: before[index]! });
    }
    let nth = 0;
    for (const index of pendingInserts) {
      const from = movedFrom.get(index);
      if (from !== undefined) {
        changes.push({ kind: "move", after: after[index]!, from: from + 1 });
        continue;
      }
      const newer = after[index]!;
      const paired = nth < pairs ? pendingDeletes[nth] : undefined;
      nth += 1;
      if (paired === undefined) {
        wordsAdded += countWords(newer.text);
        changes.push({ kind: "insert", after: newer });
        continue;
      }
      const older = before[paired]!;
      const words = wordParts(older.text, newer.text);
      for (const part of words) {
        if (part.op === "insert") wordsAdded += countWords(part.text);
        else if (part.op === "delete") wordsRemoved += countWords(part.text);
      }
      changes.push({ kind: "change", before: older, after: newer, words });
    }
    pendingDeletes = [];
    pendingInserts = [];
  };
  for (const entry of raw) {
    if (entry.kind === "delete") {
      if (!movedAway.has(entry.b)) pendingDeletes.push(entry.b);
      continue;
    }
    if (entry.kind === "insert") {
      pendingInserts.push(entry.a);
      continue;
    }
    flush();
    const older = before[entry.b]!;
    const newer = after[entry.a]!;
    changes.push(older.format === newer.format ? { kind: "same", before: older, after: newer } : { kind: "format", before: older, after: newer });
  }
  flush();
  const paragraphsChanged = changes.filter((change) => change.kind !== "same").length;
  return { changes, summary: { wordsAdded, wordsRemoved, paragraphsChanged } };
}

/** Compares two trees of one document, the older first. */
export function compareTrees(before: ManuscriptNode, after: ManuscriptNode): Comparison {
  return compareParagraphs(paragraphsOf(before), paragraphsOf(after));
}
