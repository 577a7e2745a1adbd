// The colour theme: the stored mode and how it lands on the page's root.

import { createPersistedStore, oneOf, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";
import { THEME_KEY, THEME_MODES, type ThemeMode } from "../../lib/theme";

export { applyTheme, isDark, THEME_KEY, THEME_MODES, type ThemeMode } from "../../lib/theme";

export type ThemeStore = PersistedStore<{ themeMode: ThemeMode }>;

export function createThemeStore(storage: KeyValueStorage | null, warn?: (line: string) => void): ThemeStore {
  return createPersistedStore({
    key: THEME_KEY,
    version: 1,
    defaults: { themeMode: "light" as ThemeMode },
    storage,
    ...(warn ? { warn } : {}),
    fields: { themeMode: oneOf<ThemeMode>(...THEME_MODES) },
  });
}

/** The mode after this one in the toggle's cycle: light, dark, system. */
export function nextThemeMode(mode: ThemeMode): ThemeMode {
  return THEME_MODES[(THEME_MODES.indexOf(mode) + 1) % THEME_MODES.length]!;
}
