import { describe, expect, it } from "vitest";
import { backdropPieces } from "./markupSearch";
import { clampIndex, findTextMatches, replaceAllMatches, stepIndex } from "./matches";

describe("matching in the source text", () => {
  it.each([
    ["finds both, the second at the start of theme", "The theme", "the", [[0, 3], [4, 7]]],
    ["does not overlap", "aaaa", "aa", [[0, 2], [2, 4]]],
    ["trims the query", "a cat", "  cat ", [[2, 5]]],
    ["a blank query finds nothing", "text", "   ", []],
    ["bold delimiters split a word", "**bo**ld", "bold", []],
    ["keeps offsets of the original text when lower-casing grows it", "İstanbul is", "is", [[9, 11]]],
  ])("%s", (_name, text, query, expected) => {
    expect(findTextMatches(text, query).map((m) => [m.from, m.to])).toEqual(expected);
  });
});

describe("stepping and replacing", () => {
  it.each([
    [4, 1, 5, 0],
    [0, -1, 5, 4],
    [2, 1, 5, 3],
    [0, 1, 0, 0],
  ] as const)("from %i by %i over %i matches goes to %i", (active, step, count, next) => {
    expect(stepIndex(active, step, count)).toBe(next);
  });

  it("clamps the requested index to the last match", () => {
    expect([clampIndex(7, 3), clampIndex(1, 3), clampIndex(4, 0)]).toEqual([2, 1, 0]);
  });

  it("replaces every match from the last to the first", () => {
    const text = "Idra met idra by the IDRA.";
    expect(replaceAllMatches(text, findTextMatches(text, "idra"), "Ida")).toBe("Ida met Ida by the Ida.");
  });
});

describe("the markup backdrop", () => {
  it("marks the matches, the active one apart, and keeps a final line feed visible", () => {
    const text = "a b a\n";
    const pieces = backdropPieces(text, findTextMatches(text, "a"), 1);
    expect(pieces).toEqual([
      { text: "a", match: true, active: false },
      { text: " b ", match: false },
      { text: "a", match: true, active: true },
      { text: "\n\u200b", match: false },
    ]);
  });
});
