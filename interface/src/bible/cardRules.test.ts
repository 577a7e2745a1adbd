import { describe, expect, it } from "vitest";
import { normalizeNode, normalizeProject } from "../workspace/records/normalize";
import type { BibliographyItem, CharacterCard, CharterItem, Evidence, Period } from "../workspace/records/types";
import {
  EMPTY_CARD_SELECTION,
  aliasesFromText,
  briefStateOf,
  clickCard,
  evidenceBadge,
  filterPeople,
  filterRules,
  filterSources,
  forgetCards,
  moveCard,
  periodExcerpts,
  projectBrief,
  ruleLength,
  rulesOverTheLimit,
  toggleSelectAll,
} from "./cardRules";

const character = (id: string, name: string, extra: Partial<CharacterCard> = {}): CharacterCard => ({
  id,
  sortOrder: 0,
  name,
  aliasesJson: "[]",
  summary: "",
  characteristics: "",
  role: "unknown",
  pov: "unknown",
  status: "to_verify",
  evidenceJson: "[]",
  sourceDocumentsJson: "[]",
  ...extra,
});

describe("the card selection", () => {
  const ids = ["a", "b", "c", "d"];
  const click = (s = EMPTY_CARD_SELECTION, id: string, keys = { toggle: false, range: false }) => clickCard(s, ids, id, keys);

  it("selects, toggles and selects ranges from the anchor in either direction", () => {
    const third = click(undefined, "c");
    expect(third).toMatchObject({ selectedCardId: "c", selectedCardIds: [], selectionAnchorId: "c" });
    expect(click(third, "a", { toggle: false, range: true }).selectedCardIds).toEqual(["a", "b", "c"]);
    expect(click(third, "d", { toggle: false, range: true }).selectedCardIds).toEqual(["c", "d"]);

    const picked = click(click(third, "a", { toggle: true, range: false }), "b", { toggle: true, range: false });
    expect(picked.selectedCardIds).toEqual(["c", "a", "b"]);
    // Cmd-click on a selected card takes it out again.
    expect(click(picked, "a", { toggle: true, range: false }).selectedCardIds).toEqual(["c", "b"]);
  });

  it("treats Shift-click without a listed anchor as a click", () => {
    const gone = { ...EMPTY_CARD_SELECTION, selectionAnchorId: "zz" };
    expect(click(gone, "b", { toggle: false, range: true })).toMatchObject({ selectedCardId: "b", selectedCardIds: [], selectionAnchorId: "b" });
  });

  it("selects all listed cards, then clears; deleted cards leave the selection", () => {
    const all = toggleSelectAll(EMPTY_CARD_SELECTION, ids);
    expect(all.selectedCardIds).toEqual(ids);
    expect(toggleSelectAll(all, ids).selectedCardIds).toEqual([]);
    const after = forgetCards({ ...all, selectedCardId: "b", selectionAnchorId: "b" }, ["b", "c"]);
    expect(after).toMatchObject({ selectedCardId: null, selectionAnchorId: null, selectedCardIds: ["a", "d"] });
  });

  it.each([
    ["the last to the top", "d", "a", false, ["d", "a", "b", "c"]],
    ["the first after the third", "a", "c", true, ["b", "c", "a", "d"]],
    ["below the list", "b", null, false, ["a", "c", "d", "b"]],
  ] as const)("moves a dragged card: %s", (_, id, target, after, order) => {
    expect(moveCard(ids, id, target, after)).toEqual(order);
  });
});

describe("searching and filtering cards", () => {
  it("finds characters by name or alias, and by the document they were found in", () => {
    const cards = [
      character("1", "Mara", { aliasesJson: '["The Captain"]', sourceDocumentsJson: '["ch1"]' }),
      character("2", "Tobin", { evidenceJson: JSON.stringify([{ id: "e", excerpt: "x", documentId: "ch2" }]) }),
      character("3", "Ada", { aliasesJson: "not json" }),
    ];
    expect(filterPeople(cards, "captain", null).map((c) => c.id)).toEqual(["1"]);
    expect(filterPeople(cards, "  ADA ", null).map((c) => c.id)).toEqual(["3"]);
    expect(filterPeople(cards, "", "ch2").map((c) => c.id)).toEqual(["2"]);
    expect(filterPeople(cards, "", "ch1").map((c) => c.id)).toEqual(["1"]);
  });

  it("searches rules in title, text and evidence within a category, and sources in every text field", () => {
    const rule = (id: string, extra: Partial<CharterItem>): CharterItem => ({ id, sortOrder: 0, title: "", content: "", evidence: "", category: "tone", state: "open", ...extra });
    const rules = [rule("r1", { title: "Dry wit" }), rule("r2", { evidence: "chapter two is wry", category: "style" })];
    expect(filterRules(rules, "WRY", null).map((r) => r.id)).toEqual(["r2"]);
    expect(filterRules(rules, "", "tone").map((r) => r.id)).toEqual(["r1"]);

    const source = (id: string, extra: Partial<BibliographyItem>): BibliographyItem => ({
      id, sortOrder: 0, title: "", type: "book", author: "", year: "", url: "", publisher: "", summary: "", relevance: "", reliability: "medium", quote: "", documentId: null, ...extra,
    });
    const sources = [source("s1", { year: "1911" }), source("s2", { type: "web", url: "https://tides.example" })];
    expect(filterSources(sources, "1911", null).map((s) => s.id)).toEqual(["s1"]);
    expect(filterSources(sources, "", "web").map((s) => s.id)).toEqual(["s2"]);
  });

  it("reads aliases as the trimmed non-blank lines", () => {
    expect(aliasesFromText("  Mara \n\n\t\nThe Captain\r\n ")).toEqual(["Mara", "The Captain"]);
  });
});

describe("evidence badges", () => {
  const project = normalizeProject({
    id: "p",
    documents: [normalizeNode({ id: "ch2", parentId: null, title: "Chapter 2", updatedAt: "2026-05-02T10:00:00.000Z" })],
  });
  const evidence = (extra: Partial<Evidence>): Evidence => ({
    id: "e", excerpt: "x", documentId: "ch2", documentTitle: null, textHash: null, createdAt: null, source: "scan", status: "needs_check", verifiedAt: null, documentUpdatedAt: null, ...extra,
  });

  it.each([
    ["missing wins over everything", { status: "missing" as const }, "missing"],
    ["taken before the last edit", { createdAt: "2026-05-01T10:00:00.000Z" }, "needs_check"],
    ["checked against the current version", { status: "verified" as const, documentUpdatedAt: "2026-05-02T10:00:00.000Z" }, null],
    ["no time to compare", {}, "needs_check"],
    ["a document no longer in the project", { documentId: "gone" }, null],
    ["a legacy passage", { documentId: null, source: "legacy" }, "needs_check"],
  ])("%s", (_, extra, badge) => {
    expect(evidenceBadge(evidence(extra), project)).toBe(badge);
  });

  it("shows a period's excerpts only, trimmed, from a list", () => {
    const period = (evidenceJson: string) => ({ evidenceJson }) as Period;
    expect(periodExcerpts(period('[{"excerpt":"  Winter. "},{"excerpt":" "},{"quote":"x"},"bare"]'))).toEqual(["Winter."]);
    expect(periodExcerpts(period('{"excerpt":"x"}'))).toEqual([]);
  });
});

describe("the charter", () => {
  const accepted = (i: number): CharterItem => ({
    id: `r${i}`, sortOrder: i, title: "", content: "", evidence: "", category: "tone", state: "accepted", updatedAt: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
  });

  it("puts the oldest accepted rules beyond fifty over the limit", () => {
    const rules = [...Array.from({ length: 52 }, (_, i) => accepted(i)), { ...accepted(99), state: "open" as const, updatedAt: null }];
    expect([...rulesOverTheLimit(rules)].sort()).toEqual(["r0", "r1"]);
    expect(rulesOverTheLimit(rules.slice(2)).size).toBe(0);
  });

  it.each([
    ["title and rule joined by a dash", "t".repeat(100), "r".repeat(180), 283],
    ["an empty title counts the rule", "", " a  rule ", 6],
    ["a rule of spaces counts the title", "Tone", "   ", 4],
  ])("counts a rule's length: %s", (_, title, content, length) => {
    expect(ruleLength(title, content)).toBe(length);
  });
});

describe("the brief", () => {
  it("is the first top-level brief or sketch; one inside a folder is an ordinary document", () => {
    const project = normalizeProject({
      id: "p",
      documents: [
        normalizeNode({ id: "inner", parentId: "f", title: "Project Brief", sortOrder: 0 }),
        normalizeNode({ id: "sketch", parentId: null, title: "Story Sketch", sortOrder: 1 }),
        normalizeNode({ id: "brief", parentId: null, title: "Project Brief", sortOrder: 2 }),
      ],
    });
    expect(projectBrief(project)?.id).toBe("sketch");
  });

  it.each([
    ["final with text and canon", { preview: "A book.", status: "canon" }, "final"],
    ["draft with text and material", { preview: "A book.", status: "material" }, "draft"],
    ["empty without text, even canon", { preview: "", status: "canon" }, "empty"],
  ] as const)("%s", (_, node, state) => {
    expect(briefStateOf(normalizeNode({ id: "b", parentId: null, title: "Project Brief", ...node }))).toBe(state);
  });
});
