import { describe, expect, it } from "vitest";
import { markdownToManuscript } from "../../manuscript";
import { compareTrees, type Change } from "./versionDiff";

const tree = (markdown: string) => markdownToManuscript(markdown).tree;

/** A change as a short line: kind, then what the reader sees of it. */
function line(change: Change): string {
  switch (change.kind) {
    case "same":
      return `same ${change.after.text}`;
    case "insert":
      return `insert ${change.after.text}`;
    case "delete":
      return `delete ${change.before.text}`;
    case "format":
      return `format ${change.after.text}`;
    case "move":
      return `move ${change.after.text} (from ${change.from})`;
    case "change":
      return `change ${change.words.map((w) => (w.op === "same" ? w.text : w.op === "insert" ? `{+${w.text}}` : `{-${w.text}}`)).join("")}`;
  }
}

describe("comparing two texts of a document", () => {
  it.each([
    ["identical versions", "The gulls.\n\nThe tide.", "The gulls.\n\nThe tide.", ["same The gulls.", "same The tide."], [0, 0, 0]],
    ["an empty older version", "", "The gulls cried.\n\nNight.", ["insert The gulls cried.", "insert Night."], [4, 0, 2]],
    ["an empty newer version", "The gulls cried.", "", ["delete The gulls cried."], [0, 3, 1]],
    [
      "a paragraph inserted between two",
      "One.\n\nThree.",
      "One.\n\nTwo and a half.\n\nThree.",
      ["same One.", "insert Two and a half.", "same Three."],
      [4, 0, 1],
    ],
    [
      "words changed inside a paragraph",
      "The old keeper climbed the stairs.",
      "The keeper slowly climbed the narrow stairs.",
      ["change The {-old }keeper {+slowly }climbed the {+narrow }stairs."],
      [2, 1, 1],
    ],
    ["a paragraph rewritten from end to end", "The cat sat.", "Dogs bark loudly.", ["change {-The cat sat.}{+Dogs bark loudly.}"], [3, 3, 1]],
    ["only the formatting changed", "The **tide** rose.", "The *tide* rose.", ["format The tide rose."], [0, 0, 1]],
    ["a heading level changed", "## Harbour\n\nText.", "### Harbour\n\nText.", ["format Harbour", "same Text."], [0, 0, 1]],
    [
      "a paragraph moved down",
      "Alpha comes first.\n\nBeta.\n\nGamma.\n\nDelta.",
      "Beta.\n\nGamma.\n\nAlpha comes first.\n\nDelta.",
      ["same Beta.", "same Gamma.", "move Alpha comes first. (from 1)", "same Delta."],
      [0, 0, 1],
    ],
    [
      "two paragraphs changed and one moved",
      "One fish.\n\nTwo fish.\n\nRed fish.\n\nBlue fish.\n\nOld fish.",
      "One big fish.\n\nRed fish.\n\nBlue fish.\n\nTwo fish.\n\nNew fish.",
      ["change One {+big }fish.", "same Red fish.", "same Blue fish.", "move Two fish. (from 2)", "change {-Old}{+New} fish."],
      [2, 1, 3],
    ],
  ] as const)("%s", (_name, older, newer, expected, [added, removed, changed]) => {
    const { changes, summary } = compareTrees(tree(older), tree(newer));
    expect(changes.map(line)).toEqual(expected);
    expect(summary).toEqual({ wordsAdded: added, wordsRemoved: removed, paragraphsChanged: changed });
  });

  it("sees a changed footnote as a formatting change, and leaves blank paragraphs out", () => {
    const { changes } = compareTrees(tree("Gulls[^1] cried.\n\n[^1]: Herring gulls."), tree("Gulls[^1] cried.\n\n\n\n[^1]: Black-backed gulls."));
    expect(changes.map(line)).toEqual(["format Gulls cried."]);
  });

  it("keeps up with a long chapter: 2,000 paragraphs, every twentieth changed", () => {
    const older = Array.from({ length: 2000 }, (_, i) => `Paragraph ${i} tells of the harbour and its lights.`);
    const newer = older.map((text, i) => (i % 20 === 0 ? text.replace("harbour", "bay") : text));
    const { summary, changes } = compareTrees(tree(older.join("\n\n")), tree(newer.join("\n\n")));
    expect(summary).toEqual({ wordsAdded: 100, wordsRemoved: 100, paragraphsChanged: 100 });
    expect(changes).toHaveLength(2000);
  });
});
