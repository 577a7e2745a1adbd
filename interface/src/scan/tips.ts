// The editor's tips (the scan tip, the brief tip) and the advanced-reading
// offer: when each shows, and the back-off state they share (kept by the
// shell's tips store under `penwold:tips:v1` and synced with the settings).
export const READING_QUESTION = "Read this chapter and tell me what works, what does not, and what it is promising the reader.";

export interface TipState {
  scanSuggestionDismissed: boolean;
  briefSuggestionDismissed: boolean;
  lastTipShownAt: string | null;
  advancedGiftDeclines: number;
  advancedGiftDeclinedAt: string | null;
}

export const NO_TIPS: TipState = {
  scanSuggestionDismissed: false,
  briefSuggestionDismissed: false,
  lastTipShownAt: null,
  advancedGiftDeclines: 0,
  advancedGiftDeclinedAt: null,
};

const time = (value: unknown): string | null => {
  if (typeof value === "number" && Number.isFinite(value)) return new Date(value).toISOString();
  return typeof value === "string" && !Number.isNaN(Date.parse(value)) ? value : null;
};
const later = (a: string | null, b: string | null) => (a === null ? b : b === null ? a : Date.parse(a) >= Date.parse(b) ? a : b);

/** A stored or synced block read leniently. */
export function readTips(raw: unknown): TipState {
  if (raw === null || typeof raw !== "object") return { ...NO_TIPS };
  const r = raw as Record<string, unknown>;
  const declines = typeof r.advancedGiftDeclines === "number" && Number.isFinite(r.advancedGiftDeclines) ? Math.max(0, Math.floor(r.advancedGiftDeclines)) : 0;
  return {
    scanSuggestionDismissed: r.scanSuggestionDismissed === true,
    briefSuggestionDismissed: r.briefSuggestionDismissed === true,
    lastTipShownAt: time(r.lastTipShownAt),
    advancedGiftDeclines: declines,
    advancedGiftDeclinedAt: time(r.advancedGiftDeclinedAt),
  };
}

/** Two sides of the tips: dismissed on either side, the larger count, the later times. */
export function mergeTips(a: TipState, b: TipState): TipState {
  return {
    scanSuggestionDismissed: a.scanSuggestionDismissed || b.scanSuggestionDismissed,
    briefSuggestionDismissed: a.briefSuggestionDismissed || b.briefSuggestionDismissed,
    lastTipShownAt: later(a.lastTipShownAt, b.lastTipShownAt),
    advancedGiftDeclines: Math.max(a.advancedGiftDeclines, b.advancedGiftDeclines),
    advancedGiftDeclinedAt: later(a.advancedGiftDeclinedAt, b.advancedGiftDeclinedAt),
  };
}

export interface TipContext {
  tips: TipState;
  /** A document of any of the writer's projects is `fresh` or `outdated`. */
  anyScanned: boolean;
  /** The open document (none in the brief). */
  document: { scanState: string; characters: number } | null;
  /** The project's brief's characters (0 without one); null when the brief cannot be opened. */
  briefCharacters: number | null;
  /** The assistant can be asked at all. */
  assistantAvailable: boolean;
}

export function scanTipShows(c: TipContext): boolean {
  return (
    c.assistantAvailable &&
    !c.tips.scanSuggestionDismissed &&
    !c.anyScanned &&
    c.document !== null &&
    c.document.scanState === "never_scanned" &&
    c.document.characters >= 1200
  );
}

export function briefTipShows(c: TipContext): boolean {
  return !c.tips.briefSuggestionDismissed && c.anyScanned && c.briefCharacters !== null && c.briefCharacters <= 240;
}

export interface AdvancedStatus {
  available: boolean;
  pausedToday: boolean;
  lastQuestion: string | null;
}

export function readAdvancedStatus(raw: unknown): AdvancedStatus {
  const r = raw !== null && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return {
    available: r.available === true,
    pausedToday: r.pausedToday === true,
    lastQuestion: typeof r.lastQuestion === "string" && r.lastQuestion.trim() !== "" ? r.lastQuestion : null,
  };
}

const hoursSince = (at: string | null, now: number) => (at === null ? Infinity : (now - Date.parse(at)) / 3_600_000);

/** The advanced-reading offer for the open document, or null. */
export function advancedOffer(input: { tips: TipState; status: AdvancedStatus | null; anyScanned: boolean; words: number; now: number }): "reading" | "rerun" | null {
  const { tips, status, now } = input;
  if (tips.advancedGiftDeclines >= 2) return null;
  if (hoursSince(tips.advancedGiftDeclinedAt, now) < 168) return null;
  if (!status || !status.available || status.pausedToday) return null;
  if (!input.anyScanned) return null;
  if (input.words < 800) return null;
  if (hoursSince(tips.lastTipShownAt, now) < 24) return null;
  return status.lastQuestion ? "rerun" : "reading";
}

/** The tips after the writer acted on or dismissed one. */
export function afterTip(tips: TipState, tip: "scan" | "brief" | "offer", declined: boolean, now: Date): TipState {
  const at = now.toISOString();
  return {
    ...tips,
    lastTipShownAt: at,
    ...(tip === "scan" ? { scanSuggestionDismissed: true } : {}),
    ...(tip === "brief" ? { briefSuggestionDismissed: true } : {}),
    ...(tip === "offer" && declined ? { advancedGiftDeclines: tips.advancedGiftDeclines + 1, advancedGiftDeclinedAt: at } : {}),
  };
}
