import { describe, expect, it } from "vitest";
import { excerptCandidates, locateExcerpt } from "./excerpt";

describe("excerpt candidates", () => {
  it("splits at ellipses and sentences, keeps pieces of 24 characters or more, longest first", () => {
    const excerpt = "  The rain had stopped before dawn. Nobody noticed it at all [...] she left the house without a coat… ok  ";
    expect(excerptCandidates(excerpt)).toEqual([
      "The rain had stopped before dawn. Nobody noticed it at all [...] she left the house without a coat… ok",
      "The rain had stopped before dawn. Nobody noticed it at all",
      "she left the house without a coat",
      "The rain had stopped before dawn.",
      "Nobody noticed it at all",
    ]);
  });

  it("lists pieces without duplicates and collapses their white space", () => {
    const candidates = excerptCandidates("First sentence of the passage here.\n\n  Second   sentence of the passage here...");
    expect(candidates[0]).toBe("First sentence of the passage here.\n\n  Second   sentence of the passage here...");
    expect(candidates).toContain("First sentence of the passage here. Second sentence of the passage here");
    expect(candidates).toContain("First sentence of the passage here.");
    expect(candidates).toContain("Second sentence of the passage here");
    expect(new Set(candidates).size).toBe(candidates.length);
    expect(candidates.slice(1).map((c) => c.length)).toEqual(candidates.slice(1).map((c) => c.length).sort((a, b) => b - a));
    expect(excerptCandidates("   ")).toEqual([]);
  });
});

describe("locating an excerpt", () => {
  const text = "Chapter one.\n\nThe rain had stopped before dawn.   Nobody\nnoticed it at all.\n\nShe left.";
  it.each([
    ["exact text", "The rain had stopped before dawn.", "The rain had stopped before dawn."],
    ["white space differing", "dawn. Nobody noticed it at all.", "dawn.   Nobody\nnoticed it at all."],
    ["a piece after an ellipsis", "Something not in the text at all [...] Nobody noticed it at all", "Nobody\nnoticed it at all"],
  ])("finds %s and maps it back to the original offsets", (_label, excerpt, expected) => {
    const found = locateExcerpt(text, excerpt);
    expect(found).not.toBeNull();
    expect(text.slice(found!.from, found!.to)).toBe(expected);
  });

  it("answers null when nothing matches", () => {
    expect(locateExcerpt(text, "An excerpt that is nowhere in this chapter")).toBeNull();
  });
});
