import { describe, expect, it } from "vitest";
import { countChars, textPieces } from "./text";

// Lines longer than a piece are segmented in parts; a cut inside "e" + a
// combining accent would count the accent as a character of its own.
const accented = "e\u0301";

describe("characters of long lines", () => {
  it.each([
    ["a run without spaces, the cut falling between a letter and its accent", "x" + accented.repeat(1500), 1501],
    ["words with spaces", ("w" + accented + " ").repeat(1000), 3000],
    ["a space before a combining mark kept with it", "a".repeat(1999) + " \u0301" + "b".repeat(100), 1999 + 1 + 100],
  ])("%s", (_label, text, expected) => {
    expect(countChars(text)).toBe(expected);
  });

  it("cuts only just before a space, so no piece but the first starts inside a word", () => {
    const line = ("word" + accented + " ").repeat(800);
    const pieces = textPieces(line);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join("")).toBe(line);
    for (const piece of pieces.slice(1)) expect(piece.startsWith(" ")).toBe(true);
  });
});

describe("characters without a grapheme segmenter", () => {
  it.each([
    ["plain text", "ab\r\ncd", 4],
    ["a character outside the basic plane", "a😀b", 3],
    ["a combining accent, counted as its own code point", accented, 2],
  ])("%s", (_label, text, expected) => {
    expect(countChars(text, null)).toBe(expected);
  });
});
