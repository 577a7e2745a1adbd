import { describe, expect, it } from "vitest";
import {
  manuscriptPlainText,
  manuscriptToMarkdown,
  markdownToManuscript,
  parseStoredTree,
  type ManuscriptNode,
} from "./index";
import { loadFixtures, withDefaults } from "./testing/fixtures";

const fixtures = loadFixtures();
const stored = fixtures.filter((fixture) => fixture.storedJson !== undefined);
const readerCases = fixtures.filter((fixture) => fixture.inputMarkdown !== undefined);

function loaded(fixture: (typeof stored)[number]): ManuscriptNode {
  return parseStoredTree(fixture.storedJson!, fixture.storedText ?? "");
}

describe("shared fixtures: stored trees", () => {
  it.each(stored.map((fixture) => [fixture.name, fixture] as const))("%s loads as expected", (_name, fixture) => {
    const expected = fixture.loadedTree ?? (JSON.parse(fixture.storedJson!) as ManuscriptNode);
    expect(loaded(fixture)).toEqual(expected);
  });

  it.each(stored.map((fixture) => [fixture.name, fixture] as const))("%s has the expected plain text", (_name, fixture) => {
    expect(manuscriptPlainText(loaded(fixture))).toBe(fixture.expectedText);
  });

  it.each(stored.map((fixture) => [fixture.name, fixture] as const))("%s writes the expected Markdown", (_name, fixture) => {
    expect(manuscriptToMarkdown(loaded(fixture), fixture.notes ?? [])).toBe(fixture.expectedMarkdown);
  });

  it.each(stored.map((fixture) => [fixture.name, fixture] as const))(
    "%s reads back from its Markdown with only the documented losses",
    (_name, fixture) => {
      const tree = loaded(fixture);
      const back = markdownToManuscript(fixture.expectedMarkdown!).tree;
      expect(withDefaults(back)).toEqual(withDefaults(fixture.roundTripTree ?? tree));
    },
  );
});

describe("shared fixtures: Markdown in", () => {
  it.each(readerCases.map((fixture) => [fixture.name, fixture] as const))("%s reads as the expected tree", (_name, fixture) => {
    const read = markdownToManuscript(fixture.inputMarkdown!);
    expect(withDefaults(read.tree)).toEqual(fixture.expectedTree);
    expect(read.contentText).toBe(fixture.expectedText);
  });
});
