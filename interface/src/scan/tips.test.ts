import { describe, expect, it } from "vitest";
import { advancedOffer, afterTip, briefTipShows, mergeTips, NO_TIPS, readTips, scanTipShows, type TipContext } from "./tips";

const NOW = Date.parse("2027-01-10T12:00:00.000Z");
const hoursAgo = (h: number) => new Date(NOW - h * 3_600_000).toISOString();

describe("the scan and brief tips", () => {
  const base: TipContext = { tips: NO_TIPS, anyScanned: false, document: { scanState: "never_scanned", characters: 1200 }, briefCharacters: 0, assistantAvailable: true };

  it.each([
    ["1200 characters, never scanned", base, true],
    ["1199 characters", { ...base, document: { scanState: "never_scanned", characters: 1199 } }, false],
    ["dismissed", { ...base, tips: { ...NO_TIPS, scanSuggestionDismissed: true } }, false],
    ["something scanned somewhere", { ...base, anyScanned: true }, false],
    ["the document is outdated", { ...base, document: { scanState: "outdated", characters: 5000 } }, false],
    ["no assistant", { ...base, assistantAvailable: false }, false],
  ])("scan tip: %s", (_what, context, shows) => {
    expect(scanTipShows(context)).toBe(shows);
  });

  it("shows the brief tip once something was scanned and the brief is short", () => {
    expect(briefTipShows({ ...base, anyScanned: true, briefCharacters: 240 })).toBe(true);
    expect(briefTipShows({ ...base, anyScanned: true, briefCharacters: 241 })).toBe(false);
    expect(briefTipShows({ ...base, anyScanned: false, briefCharacters: 0 })).toBe(false);
    expect(briefTipShows({ ...base, anyScanned: true, briefCharacters: null })).toBe(false);
  });
});

describe("the advanced-reading offer", () => {
  const status = { available: true, pausedToday: false, lastQuestion: null };
  const offer = (over: Partial<Parameters<typeof advancedOffer>[0]>) => advancedOffer({ tips: NO_TIPS, status, anyScanned: true, words: 800, now: NOW, ...over });

  it("backs off for a week after a decline and ends after two", () => {
    expect(offer({ tips: { ...NO_TIPS, advancedGiftDeclines: 1, advancedGiftDeclinedAt: hoursAgo(100) } })).toBeNull();
    expect(offer({ tips: { ...NO_TIPS, advancedGiftDeclines: 1, advancedGiftDeclinedAt: hoursAgo(168) } })).toBe("reading");
    expect(offer({ tips: { ...NO_TIPS, advancedGiftDeclines: 2, advancedGiftDeclinedAt: hoursAgo(1000) } })).toBeNull();
  });

  it.each([
    ["799 words", { words: 799 }, null],
    ["never scanned", { anyScanned: false }, null],
    ["not available", { status: { ...status, available: false } }, null],
    ["paused today", { status: { ...status, pausedToday: true } }, null],
    ["no status yet", { status: null }, null],
    ["a tip dismissed an hour ago", { tips: { ...NO_TIPS, lastTipShownAt: hoursAgo(1) } }, null],
    ["a last question", { status: { ...status, lastQuestion: "Is it slow?" } }, "rerun"],
  ] as const)("%s", (_what, over, expected) => {
    expect(offer(over as Partial<Parameters<typeof advancedOffer>[0]>)).toBe(expected);
  });

  it("dismissing the scan tip blocks the offer for 24 hours", () => {
    const tips = afterTip(NO_TIPS, "scan", true, new Date(NOW));
    expect(tips.scanSuggestionDismissed).toBe(true);
    expect(offer({ tips })).toBeNull();
    expect(offer({ tips, now: NOW + 24 * 3_600_000 })).toBe("reading");
  });

  it("counts a declined offer", () => {
    const tips = afterTip(NO_TIPS, "offer", true, new Date(NOW));
    expect(tips.advancedGiftDeclines).toBe(1);
    expect(tips.advancedGiftDeclinedAt).toBe(new Date(NOW).toISOString());
    expect(afterTip(NO_TIPS, "offer", false, new Date(NOW)).advancedGiftDeclines).toBe(0);
  });
});

describe("merging synced tips", () => {
  it("keeps a dismissal from either side, the larger count and the later times", () => {
    const a = readTips({ scanSuggestionDismissed: true, advancedGiftDeclines: 1, lastTipShownAt: hoursAgo(5), advancedGiftDeclinedAt: hoursAgo(50) });
    const b = readTips({ briefSuggestionDismissed: true, advancedGiftDeclines: 2, lastTipShownAt: hoursAgo(1), advancedGiftDeclinedAt: "not a time" });
    expect(mergeTips(a, b)).toEqual({
      scanSuggestionDismissed: true,
      briefSuggestionDismissed: true,
      lastTipShownAt: hoursAgo(1),
      advancedGiftDeclines: 2,
      advancedGiftDeclinedAt: hoursAgo(50),
    });
  });
});
