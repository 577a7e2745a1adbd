// The colour theme's stored mode and how it lands on the page's root. The
// workspace keeps the mode in a preference store; the sign-in screen, before
// any workspace exists, reads the same stored item.

export type ThemeMode = "light" | "dark" | "system";
export const THEME_MODES: readonly ThemeMode[] = ["light", "dark", "system"];
export const THEME_KEY = "penwold:theme:v1";

export function isDark(mode: ThemeMode, systemPrefersDark: boolean): boolean {
  return mode === "dark" || (mode === "system" && systemPrefersDark);
}

/** The class `dark` and the matching colour scheme on the root element. */
export function applyTheme(root: HTMLElement, dark: boolean): void {
  root.classList.toggle("dark", dark);
  root.style.colorScheme = dark ? "dark" : "light";
}

/**
 * The writer's stored mode (the item is `{ state: { themeMode }, version }`),
 * or null when nothing readable is stored.
 */
export function storedThemeMode(read: (key: string) => string | null): ThemeMode | null {
  try {
    const raw = read(THEME_KEY);
    if (raw === null) return null;
    const mode = (JSON.parse(raw) as { state?: { themeMode?: unknown } } | null)?.state?.themeMode;
    return THEME_MODES.includes(mode as ThemeMode) ? (mode as ThemeMode) : null;
  } catch {
    return null;
  }
}
