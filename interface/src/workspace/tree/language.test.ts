import { describe, expect, it } from "vitest";
import { node, project } from "../testSupport";
import { detectLanguage } from "./language";

const of = (...previews: string[]) => detectLanguage(project(previews.map((preview, i) => node(`n${i}`, { preview }))));

describe("language detection", () => {
  it.each([
    ["no previews", [], "auto"],
    ["empty and blank previews", ["", "   ", "\n"], "auto"],
    ["no marker words", ["Zzz qqq", "xyz"], "auto"],
    ["English", ["The rain fell on the roofs and the streets of the town"], "en"],
    ["Italian", ["Non so che dire della sera, per una volta"], "it"],
    ["German", ["Der Hund und die Katze sind nicht mit den Kindern"], "de"],
    ["Upper case counts as lower case", ["THE END AND THE START"], "en"],
    // " de " and " que " score for fr, es and pt alike; the tie goes to fr.
    ["a three-way tie is won by fr", ["x de y que z"], "fr"],
    ["a tie of it and en goes to it", ["a che b the c"], "it"],
    // Markers need a space on each side: the first word of the joined text does not count.
    ["a marker at the very start does not count", ["the"], "auto"],
    ["previews are joined with spaces", ["word the", "and word"], "en"],
  ])("%s", (_, previews, expected) => {
    expect(of(...previews)).toBe(expected);
  });

  it("reads only the first 6,000 characters", () => {
    const filler = "x".repeat(6000);
    expect(of(filler, "the and of to in that")).toBe("auto");
    expect(of("x the y", filler)).toBe("en");
  });
});
