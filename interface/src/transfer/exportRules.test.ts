import { describe, expect, it } from "vitest";
import {
  coverIsSmall,
  coverRefusal,
  effectiveScope,
  effectiveStyle,
  epubFileName,
  exportAddress,
  filledPublishingFields,
  isbnCheckDigitOk,
  normalisePublishing,
  overrideFor,
  pdfAddress,
  presetOf,
  readPublishing,
  withOverride,
} from "./exportRules";

describe("the PDF presets", () => {
  it("fall back to Reading Copy for an unknown id and to Manuscript when none was chosen", () => {
    expect(presetOf("no-such").id).toBe("reading-copy");
    expect(presetOf(null).id).toBe("manuscript");
    expect(presetOf("paperback-draft").style.headings.h2).toMatchObject({ fontSize: "13pt", textTransform: "uppercase", pageBreakBefore: true });
  });

  it("lay an override over the preset field by field, each preset keeping its own", () => {
    const manuscript = presetOf("manuscript");
    const changed = effectiveStyle(manuscript, { headings: { h2: { fontSize: "20pt" } }, typography: { hyphenation: true } });
    expect(changed.headings.h2).toMatchObject({ fontSize: "20pt", lineHeight: "20pt", marginTop: "36pt", pageBreakBefore: true });
    expect(changed.typography).toMatchObject({ fontSize: "12pt", hyphenation: true });
    const styles = withOverride({}, "manuscript", changed);
    expect(effectiveStyle(presetOf("reading-copy"), overrideFor(styles, "reading-copy")).headings.h2.fontSize).toBe("15pt");
    expect(effectiveStyle(manuscript, overrideFor(styles, "manuscript")).headings.h2.fontSize).toBe("20pt");
    expect(overrideFor(withOverride(styles, "manuscript", null), "manuscript")).toBeNull();
    // The preset itself is never changed.
    expect(manuscript.style.headings.h2.fontSize).toBe("14pt");
  });
});

describe("the scope and the addresses", () => {
  it("starts on the selection when documents are selected, and a selection of nothing is the project", () => {
    expect(effectiveScope(null, 2)).toBe("selection");
    expect(effectiveScope(null, 0)).toBe("project");
    expect(effectiveScope("selection", 0)).toBe("project");
    expect(effectiveScope("project", 2)).toBe("project");
  });

  const base = { projectId: "p 1", selectedIds: ["a", "b/c"], includeChildren: true };
  it.each([
    { scope: "selection" as const, expected: "/api/export?projectId=p%201&format=docx&documentIds=a,b%2Fc&includeChildren=true" },
    { scope: "project" as const, expected: "/api/export?projectId=p%201&format=docx&includeChildren=true" },
  ])("sends document ids only for the selection ($scope)", ({ scope, expected }) => {
    expect(exportAddress("docx", { ...base, scope })).toBe(expected);
  });

  it("addresses the archive and the PDF, and is # without a project", () => {
    expect(exportAddress("archive", { ...base, scope: "project", includeChildren: false })).toBe("/api/export/archive?projectId=p%201");
    expect(exportAddress("html", { ...base, projectId: null, scope: "project" })).toBe("#");
    const pdf = { ...base, scope: "project" as const, includeChildren: false, styleId: "manuscript", pageSize: "a4" as const, pageNumbers: "footer-outer" as const, showFirstPageNumber: false, override: null };
    expect(pdfAddress(pdf)).toBe("/api/export/pdf?projectId=p%201&style=manuscript&pageSize=a4&pageNumbers=footer-outer&showFirstPageNumber=false");
    const style = effectiveStyle(presetOf("manuscript"), { typography: { fontSize: "13pt" } });
    const withStyle = new URL(pdfAddress({ ...pdf, override: style }), "http://x").searchParams.get("styleOverride");
    expect(JSON.parse(withStyle!)).toEqual(style);
  });
});

describe("the publishing details", () => {
  it.each([
    { field: "isbn", given: "978\u20130\u2013306\u201340615\u20137", kept: "978-0-306-40615-7" },
    { field: "isbn", given: "978\u20190306406157", kept: "978-0306406157" },
    { field: "isbn", given: "ISBN 978", kept: undefined },
    { field: "publicationDate", given: "2026-8-17", kept: undefined },
    { field: "publicationDate", given: "2026-08", kept: "2026-08" },
    { field: "seriesIndex", given: 1000, kept: undefined },
    { field: "seriesIndex", given: 2.5, kept: 3 },
    { field: "title", given: "  Spring  ", kept: "Spring" },
    { field: "description", given: "x".repeat(2100), kept: "x".repeat(2000) },
  ])("keeps $field $given as $kept", ({ field, given, kept }) => {
    expect((normalisePublishing({ [field]: given }) as Record<string, unknown>)[field]).toEqual(kept);
  });

  it("reads text that is not a JSON object as no details, and counts the filled fields", () => {
    expect(readPublishing("not json")).toEqual({});
    expect(readPublishing("[1]")).toEqual({});
    expect(filledPublishingFields({ title: "T", isbn: "978-0-306-40615-7", seriesIndex: 2 })).toBe(2);
  });

  it.each([
    { isbn: "978-0-306-40615-7", ok: true },
    { isbn: "9780306406158", ok: false },
    { isbn: "0-306-40615-2", ok: true },
    { isbn: "0-306-40615-3", ok: false },
    { isbn: "0-8044-2957-X", ok: true },
  ])("judges the check digit of $isbn", ({ isbn, ok }) => {
    expect(isbnCheckDigitOk(isbn)).toBe(ok);
  });
});

describe("the cover", () => {
  it.each([
    { type: "image/jpeg", bytes: 2 * 1024 * 1024, refusal: null },
    { type: "image/png", bytes: 4 * 1024 * 1024, refusal: "size" },
    { type: "image/gif", bytes: 1000, refusal: "type" },
  ])("a $type of $bytes bytes: $refusal", ({ type, bytes, refusal }) => {
    expect(coverRefusal(type, bytes)).toBe(refusal);
  });

  it("warns below 1400 pixels on the shorter side, and names the EPUB after the title", () => {
    expect(coverIsSmall(1200, 1800)).toBe(true);
    expect(coverIsSmall(1400, 2100)).toBe(false);
    expect(epubFileName("  Spring ")).toBe("Spring.epub");
    expect(epubFileName("  ")).toBe("penwold.epub");
  });
});
