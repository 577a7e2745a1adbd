import { describe, expect, it } from "vitest";
import { reviveDates } from "./dates";
import { normalizePayload } from "./normalize";
import { parseEvidenceJson, parseFictionJson, parseObject, parseTextList } from "./json";
import { CARD_KINDS, cardKindOf, cardKindOfRole } from "./cardKinds";

describe("date revival", () => {
  it.each([
    ["2026-03-01T10:20:30Z", true],
    ["2026-03-01T10:20:30.123Z", true],
    ["2026-03-01T10:20:30+02:00", true],
    ["2026-03-01T10:20:30.5-05:30", true],
    ["2026-03-01", false],
    ["10:20:30", false],
    ["2026-03-01T10:20:30", false],
    ["2026-03-01T10:20Z", false],
    ["2026-03-01 10:20:30Z", false],
    [" 2026-03-01T10:20:30Z", false],
    ["2026-03-01T10:20:30+0200", false],
    ["Chapter written 2026-03-01T10:20:30Z", false],
  ])("%s becomes a date: %s", (text, revived) => {
    const out = reviveDates({ updatedAt: text });
    expect((out.updatedAt as unknown) instanceof Date).toBe(revived);
    if (revived) expect((out.updatedAt as unknown as Date).getTime()).toBe(Date.parse(text));
  });

  it("keeps a name, title or preview that reads as a date-time as text, through normalising", () => {
    const stamp = "2026-03-01T10:20:30Z";
    const payload = normalizePayload(
      reviveDates({
        projects: [{ id: "p1", name: stamp, documents: [{ id: "d1", title: stamp, preview: stamp, createdAt: stamp, updatedAt: stamp, connectorActivity: { client: stamp, lastReadAt: stamp } }] }],
      }),
    );
    const project = payload.projects[0]!;
    const doc = project.documents[0]!;
    expect([project.name, doc.title, doc.preview, doc.connectorActivity?.client]).toEqual([stamp, stamp, stamp, stamp]);
    expect(doc.createdAt).toBeInstanceOf(Date);
    expect(doc.updatedAt).toBeInstanceOf(Date);
    expect(doc.connectorActivity?.lastReadAt).toBeInstanceOf(Date);
  });

  it("walks arrays and nested objects, leaving JSON text fields as text", () => {
    const out = reviveDates({
      projects: [{ documents: [{ createdAt: "2026-01-01T00:00:00Z", evidenceJson: '[{"createdAt":"2026-01-01T00:00:00Z"}]', n: 3 }] }],
    });
    const doc = out.projects[0]!.documents[0]!;
    expect(doc.createdAt).toBeInstanceOf(Date);
    expect(doc.evidenceJson).toBe('[{"createdAt":"2026-01-01T00:00:00Z"}]');
    expect(doc.n).toBe(3);
  });
});

describe("lenient JSON fields", () => {
  it.each([
    ["not JSON", "[oops", []],
    ["an object", '{"a":1}', []],
    ["a list of texts", '["Mara","the Keeper"]', ["Mara", "the Keeper"]],
    ["a list with other values", '["Mara",3,null]', ["Mara"]],
    ["empty text", "", []],
    ["not text at all", null, []],
  ])("a text list from %s", (_, text, expected) => {
    expect(parseTextList(text)).toEqual(expected);
  });

  it.each([
    ["not JSON", "{", { characters: [], period: null, locations: [] }],
    ["a list", "[1]", { characters: [], period: null, locations: [] }],
    ["wrong field shapes", '{"characters":"Mara","period":"1920s"}', { characters: [], period: "1920s", locations: [] }],
  ])("the fiction intake from %s", (_, text, expected) => {
    expect(parseFictionJson(text)).toEqual(expected);
  });

  it("an object field falls back to its default", () => {
    expect(parseObject("[]", () => ({ title: "" }))).toEqual({ title: "" });
  });

  it("evidence mixing bare texts and objects gives one evidence per element", () => {
    const list = parseEvidenceJson(
      JSON.stringify([
        "She kept the key in the teapot.",
        { id: "e1", excerpt: "the harbour", status: "verified", verifiedAt: "2026-01-01T00:00:00Z", documentId: "d1" },
        { id: "e2", excerpt: "x", status: "bogus", verifiedAt: 12, documentUpdatedAt: {} },
        7,
      ]),
    );
    expect(list.map((e) => [e.id, e.status, e.source, e.verifiedAt, e.documentUpdatedAt])).toEqual([
      ["legacy:She kept the key in the teapot.", "needs_check", "legacy", null, null],
      ["e1", "verified", null, "2026-01-01T00:00:00Z", null],
      ["e2", "needs_check", null, null, null],
    ]);
    expect(list[0]).toMatchObject({ excerpt: "She kept the key in the teapot.", documentId: null, textHash: null, createdAt: null });
  });

  it("bad evidence text is an empty list", () => {
    expect(parseEvidenceJson("not json")).toEqual([]);
    expect(parseEvidenceJson('{"id":"e"}')).toEqual([]);
  });
});

describe("card kinds", () => {
  it.each([
    ["character", "characters", "characters", "characters", "Characters"],
    ["location", "locations", "locations", "locations", "Locations"],
    ["period", "periods", "periods", "periods", "Periods"],
    ["charter", "charterItems", "charter", "story-bible", "Charter"],
    ["source", "bibliographyItems", "bibliography", "bibliography", "Sources"],
  ])("%s", (cardType, collection, segment, tab, label) => {
    expect(cardKindOf(cardType)).toMatchObject({ collection, segment, tab, label });
    expect(cardKindOfRole(cardKindOf(cardType)!.systemRole)?.cardType).toBe(cardType);
  });

  it("the sources folder is the source kind", () => {
    expect(cardKindOfRole("sources")?.cardType).toBe("source");
    expect(CARD_KINDS.map((k) => k.systemRole)).toEqual(["characters", "locations", "periods", "charter", "sources"]);
  });
});
