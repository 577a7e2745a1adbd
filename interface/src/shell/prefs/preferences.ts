// The six preference stores of the workspace, restored together at start.

import { createAssistantStore, type AssistantSettingsStore } from "./assistant";
import { createExportStore, type ExportPreferencesStore } from "./exportPrefs";
import { createLayoutStore, type LayoutStore } from "./layout";
import type { KeyValueStorage } from "./storage";
import { createThemeStore, type ThemeStore } from "./theme";
import { createTipsStore, type TipsStore } from "./tips";
import { createWritingStore, type WritingPreferencesStore } from "./writing";

export interface Preferences {
  layout: LayoutStore;
  theme: ThemeStore;
  writing: WritingPreferencesStore;
  assistant: AssistantSettingsStore;
  exports: ExportPreferencesStore;
  tips: TipsStore;
}

export function createPreferences(storage: KeyValueStorage | null, warn?: (line: string) => void): Preferences {
  return {
    layout: createLayoutStore(storage, warn),
    theme: createThemeStore(storage, warn),
    writing: createWritingStore(storage, warn),
    assistant: createAssistantStore(storage, warn),
    exports: createExportStore(storage, warn),
    tips: createTipsStore(storage, warn),
  };
}

export function allStores(prefs: Preferences) {
  return [prefs.layout, prefs.theme, prefs.writing, prefs.assistant, prefs.exports, prefs.tips] as const;
}

export async function restoreAll(prefs: Preferences): Promise<void> {
  await Promise.all(allStores(prefs).map((store) => store.restore()));
}

/** Calls `listener` on any change of any of the six stores; returns the unsubscribe. */
export function subscribeAll(prefs: Preferences, listener: () => void): () => void {
  const stops = allStores(prefs).map((store) => store.subscribe(listener));
  return () => stops.forEach((stop) => stop());
}
