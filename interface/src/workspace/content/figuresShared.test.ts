import { describe, expect, it } from "vitest";
import { expectedStats, loadTextFigureCases } from "../../manuscript/testing/fixtures";
import { figuresOf } from "./figures";

// The service counts the same table (its text-statistics tests), so a node's
// figures after a save are the ones the next load brings.
describe("a node's figures for the shared table of texts", () => {
  it.each(loadTextFigureCases().map((c) => [c.name, c] as const))("%s", (_name, c) => {
    const { stats, metrics } = figuresOf(c.text);
    expect(stats).toEqual(expectedStats(c));
    expect(metrics.characters).toBe(c.characters);
  });
});
