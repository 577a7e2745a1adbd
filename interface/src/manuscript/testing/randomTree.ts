import type { ManuscriptMark, ManuscriptNode } from "../types";

/** A small seeded generator (mulberry32): the same seed gives the same trees on every run. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Words of prose and of Markdown: dialogue, dashes, curly quotes and ellipses
 * beside every character the writer must escape. A word holds white space
 * only inside, and "[" never meets "^" (a literal footnote marker is a known
 * loss).
 */
const WORDS = [
  "the", "rain", "fell", "on", "Marrow", "Lane", "she", "said", "—", "“Come", "in,”", "‘yes’", "wait…", "Élodie",
  "naïve", "it’s", "(aside)", "1.", "2)", "#", "##", "#tag", ">", "-", "+", "*", "**", "_", "__", "`", "``", "~", "~~",
  "[", "]", "[x]", "\\", "\\*", "==", "++", "C++", "a=b", "<b>", "</i>", "<span>", "<!--", "-->", "&amp;", "&#42;",
  "|", "!", "![", "](x)", "---", "***", "===", "1986.", "10)", "x_y", "snake_case", "2*3", "<3", "&", "a&b", ":", ";",
  "line\nfeed", "end.\n# next", "tab\there", "two  spaces",
];

const MARK_TYPES = ["bold", "italic", "strike", "underline", "highlight", "superscript", "subscript", "link"];
const FOOTNOTES: Record<string, string> = {
  a: "See the letters of 1851.",
  b: "Not *this* one — the other_one.",
  c: "1. A body that starts like a list",
};

export class TreeGenerator {
  constructor(private readonly random: () => number) {}

  int(max: number): number {
    return Math.floor(this.random() * max);
  }

  pick<T>(items: readonly T[]): T {
    return items[this.int(items.length)]!;
  }

  chance(p: number): boolean {
    return this.random() < p;
  }

  words(min: number, max: number): string {
    const count = min + this.int(max - min + 1);
    return Array.from({ length: count }, () => this.pick(WORDS)).join(" ");
  }

  marks(): ManuscriptMark[] | undefined {
    if (this.chance(0.45)) return undefined;
    if (this.chance(0.12)) return [{ type: "code" }];
    const chosen = MARK_TYPES.filter(() => this.chance(0.25));
    if (chosen.length === 0) chosen.push(this.pick(MARK_TYPES));
    return chosen.map((type) =>
      type === "link" ? { type, attrs: { href: this.pick(["https://example.org/a", "https://example.org/b?c=d"]) } } : { type },
    );
  }

  inline(allowBreaks: boolean): ManuscriptNode[] {
    const nodes: ManuscriptNode[] = [];
    const items = 1 + this.int(5);
    for (let index = 0; index < items; index++) {
      if (index > 0) {
        // Runs also touch directly, so that delimiters meet letters and punctuation on both sides.
        if (allowBreaks && this.chance(0.15)) nodes.push({ type: "hardBreak" });
        else if (!this.chance(0.2)) nodes.push({ type: "text", text: " " });
      }
      if (index > 0 && this.chance(0.15)) {
        const id = this.pick(Object.keys(FOOTNOTES));
        nodes.push({ type: "footnoteReference", attrs: { id, body: FOOTNOTES[id], label: this.pick(["", "1", "2", "7"]) } });
        nodes.push({ type: "text", text: " " });
      }
      const marks = this.marks();
      nodes.push({ type: "text", text: this.words(1, 4), ...(marks ? { marks } : {}) });
    }
    return nodes;
  }

  alignment(): Record<string, unknown> {
    return { textAlign: this.pick([null, null, null, "left", "center", "right", "justify"]) };
  }

  paragraph(): ManuscriptNode {
    return { type: "paragraph", attrs: this.alignment(), content: this.inline(true) };
  }

  list(depth: number): ManuscriptNode {
    const ordered = this.chance(0.5);
    const items = Array.from({ length: 1 + this.int(3) }, () => {
      const content: ManuscriptNode[] = [this.paragraph()];
      if (depth < 2 && this.chance(0.3)) content.push(this.block(depth + 1));
      return { type: "listItem", content };
    });
    return ordered
      ? { type: "orderedList", attrs: { start: this.pick([1, 1, 3, 9, 10]), type: null }, content: items }
      : { type: "bulletList", content: items };
  }

  block(depth: number): ManuscriptNode {
    const roll = this.int(depth === 0 ? 12 : 8);
    switch (roll) {
      case 0:
        return { type: "heading", attrs: { level: 1 + this.int(6), ...this.alignment() }, content: this.inline(true) };
      case 1:
        return this.list(depth);
      case 2:
        return depth < 2
          ? { type: "blockquote", content: this.blocks(1 + this.int(2), depth + 1) }
          : this.paragraph();
      case 3: {
        const lines = Array.from({ length: 1 + this.int(3) }, () => (this.chance(0.2) ? "" : this.words(0, 4)));
        return { type: "codeBlock", attrs: { language: this.pick([null, "js", "text"]) }, content: [{ type: "text", text: lines.join("\n") || "x" }] };
      }
      case 8:
        return { type: "horizontalRule" };
      case 9:
        return { type: "pageBreak", attrs: { kind: this.pick(["page", "section"]) } };
      default:
        return this.paragraph();
    }
  }

  /**
   * Blocks in a row. Two lists of one kind side by side are one list in
   * Markdown (a known loss), so a list never follows a list of its kind.
   */
  blocks(count: number, depth: number): ManuscriptNode[] {
    const blocks: ManuscriptNode[] = [];
    for (let index = 0; index < count; index++) {
      let block = this.block(depth);
      if (block.type.endsWith("List") && blocks[blocks.length - 1]?.type === block.type) block = this.paragraph();
      blocks.push(block);
    }
    return blocks;
  }

  doc(): ManuscriptNode {
    return { type: "doc", content: this.blocks(1 + this.int(6), 0) };
  }
}
