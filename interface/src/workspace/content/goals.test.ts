import { afterEach, describe, expect, it } from "vitest";
import type { DocumentNode, WritingGoal } from "../records/types";
import { textStats } from "../../lib/text";
import { textMetrics } from "./figures";
import { countedDocuments, goalProgress, localDate, localDay, readingTime, statsValue, sumMetrics, writtenValue } from "./goals";

const goal = (targetValue: number, baselineValue: number): Pick<WritingGoal, "targetValue" | "baselineValue"> => ({ targetValue, baselineValue });

describe("goal progress", () => {
  it.each([
    ["half way past the baseline", 1000, 4200, 4700, 500, 50],
    ["beyond the target", 1000, 0, 2500, 2500, 100],
    ["shorter than the baseline", 1000, 4200, 3900, 0, 0],
    ["a target of 0 counts as 1", 0, 0, 1, 1, 100],
    ["rounded to a whole per cent", 3, 0, 2, 2, 67],
  ])("%s", (_name, target, baseline, value, written, progress) => {
    expect(writtenValue(goal(target, baseline), value)).toBe(written);
    expect(goalProgress(goal(target, baseline), value)).toBe(progress);
  });

  it("takes each metric's figure from the statistics", () => {
    const stats = textStats("One two three. Four?!\n\nFive six\nseven");
    expect(["characters", "characters_without_spaces", "words", "sentences", "paragraphs", "lines", "pages"].map((m) => statsValue(m as never, stats))).toEqual([
      stats.chars,
      stats.charsNoSpaces,
      7,
      2,
      2,
      3,
      1,
    ]);
  });
});

describe("reading times", () => {
  it.each([
    [0, 200, "0 min"],
    [100, 200, "0 min 30 sec"],
    [599, 130, "4 min 36 sec"],
    [199.9, 200, "1 min"],
    [400, 200, "2 min"],
  ])("%d words at %d a minute read as %s", (words, rate, text) => {
    expect(readingTime(words, rate)).toBe(text);
  });
});

describe("project sums", () => {
  const node = (id: string, text: string, extra: Partial<DocumentNode> = {}): DocumentNode =>
    ({ id, nodeKind: "document", parentId: null, title: id, status: "draft", metrics: textMetrics(text), stats: textStats(text), ...extra }) as DocumentNode;

  it("leaves out material, the root brief and the sketch, and recomputes pages from the summed words", () => {
    const words = (n: number) => Array.from({ length: n }, () => "w").join(" ");
    const nodes = [
      node("a", words(200)),
      node("b", words(200)),
      node("c", words(900), { status: "material" }),
      node("Project Brief", words(50)),
      node("Story Sketch", words(50)),
      node("d", words(10), { title: "Project Brief", parentId: "folder" }),
    ];
    const counted = countedDocuments(nodes);
    expect(counted.map((n) => n.id)).toEqual(["a", "b", "d"]);
    const sum = sumMetrics(counted.map((n) => n.metrics));
    expect(sum.words).toBe(410);
    // 0.8 + 0.8 + 1 page each on their own, but 410 words are 1.6 pages.
    expect(sum.pages).toBe(1.6);
  });
});

describe("dates in the writer's time zone", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ["America/Los_Angeles", "2027-01-04T07:30:00Z", "2027-01-03"],
    ["Europe/Rome", "2027-01-03T23:30:00Z", "2027-01-04"],
    ["Pacific/Kiritimati", "2027-01-03T10:30:00Z", "2027-01-04"],
  ])("in %s, %s is local %s and a deadline keeps its calendar day", (tz, instant, local) => {
    process.env.TZ = tz;
    expect(localDate(new Date(instant))).toBe(local);
    // Read as UTC midnight, the 4th would be the 3rd west of Greenwich.
    expect(localDate(localDay("2027-01-04"))).toBe("2027-01-04");
  });
});
