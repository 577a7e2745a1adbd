// Which suggestions the writer dismissed, and when the last tip showed.

import { aBoolean, aNumber, createPersistedStore, type FieldReader, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";
import { mergeTips, readTips } from "../../scan/tips";

export interface Tips {
  scanSuggestionDismissed: boolean;
  briefSuggestionDismissed: boolean;
  /** A timestamp (milliseconds or ISO text), or null before the first tip. */
  lastTipShownAt: number | string | null;
  /** Declined advanced-reading offers, and when the last one was declined. */
  advancedGiftDeclines: number;
  advancedGiftDeclinedAt: number | string | null;
}

export const TIPS_KEY = "penwold:tips:v1";
export const DEFAULT_TIPS: Tips = {
  scanSuggestionDismissed: false,
  briefSuggestionDismissed: false,
  lastTipShownAt: null,
  advancedGiftDeclines: 0,
  advancedGiftDeclinedAt: null,
};

const aTime: FieldReader<number | string | null> = (value) =>
  value === null || typeof value === "string" || (typeof value === "number" && Number.isFinite(value)) ? value : undefined;

export type TipsStore = PersistedStore<Tips>;

export function createTipsStore(storage: KeyValueStorage | null, warn?: (line: string) => void): TipsStore {
  return createPersistedStore<Tips>({
    key: TIPS_KEY,
    version: 1,
    defaults: DEFAULT_TIPS,
    storage,
    ...(warn ? { warn } : {}),
    fields: {
      scanSuggestionDismissed: aBoolean,
      briefSuggestionDismissed: aBoolean,
      lastTipShownAt: aTime,
      advancedGiftDeclines: (value) => (aNumber(value) === undefined ? undefined : Math.max(0, Math.floor(value as number))),
      advancedGiftDeclinedAt: aTime,
    },
  });
}

/** The local tips merged with received ones: dismissed on either side, the larger count, the later times. */
export function mergedTips(local: Tips, received: unknown): Tips {
  return mergeTips(readTips(local), readTips(received));
}
