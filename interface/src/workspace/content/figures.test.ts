import { describe, expect, it } from "vitest";
import { figuresOf, pagesForWords, textPreview } from "./figures";

// The same texts and figures as the service's own table, so a node's figures
// do not jump when the project reloads after a save.
describe("a node's figures follow the service's rules", () => {
  it.each([
    ["", { characters: 0, words: 0, sentences: 0, paragraphs: 0, lines: 0, pages: 0 }, { chars: 0, charsNoSpaces: 0 }],
    ["  \n\n ", { characters: 5, words: 0, lines: 0 }, { chars: 3, charsNoSpaces: 0 }],
    ["One two. Three?!\nFour", { characters: 21, characters_without_spaces: 18, words: 4, sentences: 2, paragraphs: 1, lines: 2 }, { chars: 20 }],
    ["First.\n\n\nSecond…", { words: 2, sentences: 2, paragraphs: 2, lines: 2 }, { charsNoSpaces: 13 }],
    ["e\u0301 👍🏽 🇮🇹", { characters: 12, characters_without_spaces: 10, words: 3 }, { chars: 5 }],
  ])("%j", (text, metrics, stats) => {
    const figures = figuresOf(text);
    expect(figures.metrics).toMatchObject(metrics);
    expect(figures.stats).toMatchObject(stats);
  });

  it.each([
    [0, 0],
    [1, 1],
    [250, 1],
    [262, 1.0],
    [263, 1.1],
    [1000, 4],
  ])("%i words make %d pages", (words, pages) => expect(pagesForWords(words)).toBe(pages));

  it("the preview collapses white space and never splits a character at 120", () => {
    expect(textPreview("  One\n\n two\tthree  ")).toBe("One two three");
    const emoji = `${"a".repeat(119)}😀 more`;
    expect(textPreview(emoji)).toBe("a".repeat(119));
    expect(textPreview("b".repeat(130))).toHaveLength(120);
  });
});
