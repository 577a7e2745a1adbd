import { describe, expect, it } from "vitest";
import { expectedStats, loadTextFigureCases } from "../../manuscript/testing/fixtures";
import { countWords, textStats } from "./textStats";

describe("text statistics for the shared table of texts", () => {
  it.each(loadTextFigureCases().map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(textStats(c.text)).toEqual(expectedStats(c));
    expect(countWords(c.text)).toBe(c.footerWords);
  });
});
