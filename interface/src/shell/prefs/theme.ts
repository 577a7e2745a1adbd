// The colour theme: the stored mode and how it lands on the page's root.

import { createPersistedStore, oneOf, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";

export type ThemeMode = "light" | "dark" | "system";
export const THEME_MODES: readonly ThemeMode[] = ["light", "dark", "system"];
export const THEME_KEY = "penwold:theme:v1";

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

export function isDark(mode: ThemeMode, systemPrefersDark: boolean): boolean {
  return mode === "dark" || (mode === "system" && systemPrefersDark);
}

/** The class `dark` and the matching colour scheme on the root element. */
export function applyTheme(root: HTMLElement, dark: boolean): void {
  root.classList.toggle("dark", dark);
  root.style.colorScheme = dark ? "dark" : "light";
}

/** The mode after this one in the toggle's cycle: light, dark, system. */
export function nextThemeMode(mode: ThemeMode): ThemeMode {
  return THEME_MODES[(THEME_MODES.indexOf(mode) + 1) % THEME_MODES.length]!;
}
