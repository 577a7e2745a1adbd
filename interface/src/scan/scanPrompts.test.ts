import { describe, expect, it } from "vitest";
import { asksConsent, consentWords, formatCost, readEstimate, scanDisplayText, scanLanguage, scanPrompt } from "./scanPrompts";

describe("scan prompts", () => {
  it.each([
    ["document", "auto", /^Scan this document\. Reply in the language of the text\. Use at most 110 words:/],
    ["selection", "fr", /^Scan this selected passage\. Reply in French\. Use at most 110 words:/],
    ["brief", "de", /^Scan this project brief\. Reply in German\. Use at most/],
    ["document", "it", /^Scansiona questo documento\. Rispondi in italiano in massimo 110 parole:/],
    ["selection", "it", /^Scansiona questo passaggio selezionato\. /],
  ] as const)("%s in %s", (target, language, expected) => {
    expect(scanPrompt(target, language)).toMatch(expected);
  });

  it("ends with the suggestion rule in both languages", () => {
    expect(scanPrompt("document", "en").endsWith("Suggest checklist, Charter, or research only when it is genuinely useful.")).toBe(true);
    expect(scanPrompt("document", "it").endsWith("Suggerisci checklist, charter o ricerca solo se serve davvero.")).toBe(true);
  });

  it("shows the display text of the target", () => {
    expect(scanDisplayText("brief", "it")).toBe("Scan del project brief...");
    expect(scanDisplayText("selection", "es")).toBe("Scanning this passage...");
  });

  it("takes the detected language only for an auto project", () => {
    expect(scanLanguage("auto", "it")).toBe("it");
    expect(scanLanguage("auto", null)).toBe("auto");
    expect(scanLanguage("en", "it")).toBe("en");
    // An auto project with empty previews scans with the English prompt and the text's language.
    expect(scanPrompt("document", scanLanguage("auto", "auto"))).toContain("Reply in the language of the text.");
  });
});

describe("consent", () => {
  it.each([
    [0.00005, "<$0.0001"],
    [0.0042, "~$0.0042"],
    [0.5, "~$0.50"],
  ])("writes the cost %s as %s", (cost, text) => {
    expect(formatCost(cost)).toBe(text);
  });

  it("asks only for a large read not kept already", () => {
    const base = { words: 9000, characters: 50000, estimatedTokens: 13000 };
    expect(asksConsent(readEstimate({ ...base, needsConsent: true, scanCached: false }))).toBe(true);
    expect(asksConsent(readEstimate({ ...base, needsConsent: true, scanCached: true }))).toBe(false);
    expect(asksConsent(readEstimate({ ...base, needsConsent: false, scanCached: false }))).toBe(false);
    expect(asksConsent(readEstimate("failed"))).toBe(false);
  });

  it("words the box in Italian or English with grouped numbers", () => {
    const estimate = { scanCached: false, needsConsent: true, words: 12345, characters: 70001, estimatedTokens: 18000, estimatedCostUsd: 0.05 };
    const en = consentWords(estimate, "fr");
    expect(en.text).toBe(
      "This document is around 12,345 words. I can read all of it, though it'll take a little longer and use more tokens than usual — about 18,000 (~$0.05) before I reply.",
    );
    expect(en.badge).toBe("70,001 chars");
    const it = consentWords(estimate, "it");
    expect(it.title).toBe("Serve una lettura più ampia.");
    expect(it.text).toContain("circa 12.345 parole");
    expect(it.proceed).toBe("Procedi con Scan");
  });
});
