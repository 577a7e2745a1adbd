import type { ManuscriptMark, ManuscriptNode, ManuscriptNote } from "../../interface/src/manuscript";

function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = (
  "the rain had not stopped since morning and the harbour lay grey under it while she walked " +
  "along the quay counting boats as her father had taught her one for every year he had been " +
  "gone letters came seldom now and when they did the paper smelled of salt tar and something " +
  "sweeter she could never name Marrow Lane was empty save for the baker’s boy and a dog"
).split(" ");

const DIALOGUE = [
  "“You came back,” she said.",
  "“I didn’t think you would…”",
  "‘Not yet,’ he answered — too quickly.",
  "“Then whose is it?”",
  "“Ask the sea,” said Élodie, and laughed.",
];

export interface BenchManuscript {
  tree: ManuscriptNode;
  notes: ManuscriptNote[];
}

/**
 * A novel-like manuscript of about `targetChars` characters of plain text:
 * chapters with headings, paragraphs of narration and dialogue with italic
 * and bold words, footnotes and notes on passages.
 */
export function generateManuscript(targetChars: number, seed = 7): BenchManuscript {
  const random = seeded(seed);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const blocks: ManuscriptNode[] = [];
  const notes: ManuscriptNote[] = [];
  let chars = 0;
  let chapter = 0;
  let footnotes = 0;

  const sentence = (): string => {
    const length = 6 + Math.floor(random() * 14);
    const words = Array.from({ length }, () => pick(WORDS));
    const text = words.join(" ");
    return text[0]!.toUpperCase() + text.slice(1) + pick([".", ".", ".", ",", ";", "…", "!"]).replace(",", ".");
  };

  const paragraph = (): ManuscriptNode => {
    const content: ManuscriptNode[] = [];
    const sentences = 2 + Math.floor(random() * 5);
    for (let index = 0; index < sentences; index++) {
      const prefix = index === 0 ? "" : " ";
      if (random() < 0.25) {
        content.push({ type: "text", text: prefix + pick(DIALOGUE) });
      } else if (random() < 0.3) {
        const marks: ManuscriptMark[] = [{ type: random() < 0.7 ? "italic" : "bold" }];
        content.push({ type: "text", text: `${prefix}${sentence().slice(0, -1)} ` });
        content.push({ type: "text", text: pick(WORDS) + " " + pick(WORDS), marks });
        content.push({ type: "text", text: "." });
      } else {
        content.push({ type: "text", text: prefix + sentence() });
      }
      if (random() < 0.04) {
        footnotes += 1;
        content.push({
          type: "footnoteReference",
          attrs: { id: `fn-${footnotes}`, body: `See the harbour records for ${1850 + footnotes}; ${sentence()}`, label: String(footnotes) },
        });
      }
    }
    return { type: "paragraph", content };
  };

  while (chars < targetChars) {
    if (blocks.length === 0 || random() < 0.03) {
      chapter += 1;
      const title = `Chapter ${chapter}: ${pick(WORDS)} ${pick(WORDS)}`;
      blocks.push({ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: title }] });
      chars += title.length + 2;
      if (chapter > 1 && random() < 0.5) blocks.push({ type: "pageBreak", attrs: { kind: "section" } });
    }
    const block = paragraph();
    blocks.push(block);
    for (const node of block.content ?? []) chars += node.text?.length ?? 0;
    chars += 2;
    if (random() < 0.05) {
      const first = block.content?.[0]?.text ?? "";
      notes.push({ id: `note-${notes.length + 1}`, body: `Check this — ${pick(WORDS)}?`, quote: first.slice(0, 30) });
    }
  }
  return { tree: { type: "doc", content: blocks }, notes };
}
