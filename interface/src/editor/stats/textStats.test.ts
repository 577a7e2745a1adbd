import { describe, expect, it } from "vitest";
import { countChars, countWords, createTextCounter, textStats } from "./textStats";

describe("text statistics", () => {
  it.each([
    ["blank text", "  \n\n ", { words: 0, sentences: 0, paragraphs: 0, lines: 0 }],
    ["two paragraphs", "One two. Three?!\n\nFour five...\nsix", { words: 6, sentences: 3, paragraphs: 2, lines: 3 }],
    ["an ellipsis alone", "...", { words: 1, sentences: 1, paragraphs: 1, lines: 1 }],
  ])("counts %s", (_label, text, expected) => {
    expect(textStats(text)).toMatchObject(expected);
  });

  it("counts characters as perceived, without line ends", () => {
    expect(countChars("ab\r\ncd")).toBe(4);
    // An accent written as a combining mark, a flag and a family emoji are one character each.
    expect(countChars("e\u0301 🇮🇹 👨‍👩‍👧")).toBe(5);
    expect(textStats("a b\nc").charsNoSpaces).toBe(3);
  });
});

describe("footer word count", () => {
  it("counts word-like segments", () => {
    expect(countWords("  L’amico di Maria è arrivato — alle 3.15.  ")).toBe(7);
    expect(countWords("")).toBe(0);
  });

  it("without a segmenter counts runs of letters and digits joined by apostrophes or hyphens", () => {
    expect(countWords("well-known l'amico, 42 — ok", null)).toBe(4);
  });

  it("gives the same figures as a fresh count after an edit in a long text", () => {
    const counter = createTextCounter();
    const line = "Una frase di prova, con qualche parola in più. ";
    const long = Array.from({ length: 400 }, (_, i) => line.repeat(3 + (i % 5))).join("\n\n");
    const first = counter.count(long);
    const edited = long.replace("prova", "prova nuova");
    expect(counter.count(edited)).toEqual(createTextCounter().count(edited));
    expect(counter.count(edited).words).toBe(first.words + 1);
    // A single line far longer than a piece is cut at spaces without changing the figures.
    const oneLine = line.repeat(200);
    expect(createTextCounter().count(oneLine).words).toBe(countWords(line) * 200);
  });
});
