import { describe, expect, it } from "vitest";
import { loadTextFigureCases } from "../../manuscript/testing/fixtures";
import { countWords, textStats } from "./textStats";

describe("text statistics for the shared table of texts", () => {
  it.each(loadTextFigureCases().map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(textStats(c.text)).toEqual({
      chars: c.chars,
      charsNoSpaces: c.charsNoSpaces,
      words: c.words,
      sentences: c.sentences,
      paragraphs: c.paragraphs,
      lines: c.lines,
    });
    expect(countWords(c.text)).toBe(c.footerWords);
  });
});
