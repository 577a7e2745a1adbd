import { useEffect } from "react";
import { applyTheme, isDark, storedThemeMode } from "../lib/theme";
import { useMediaQuery } from "../lib/useMediaQuery";

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * While the sign-in screen is up, the page's root follows the writer's stored
 * theme, or the system's preference when none is stored (the workspace's
 * theme takes over once it has loaded).
 */
export function useSignInTheme(read: (key: string) => string | null = readLocal, root: HTMLElement = document.documentElement): void {
  const systemDark = useMediaQuery("(prefers-color-scheme: dark)", false);
  useEffect(() => {
    applyTheme(root, isDark(storedThemeMode(read) ?? "system", systemDark));
  }, [read, root, systemDark]);
  useEffect(
    () => () => {
      root.classList.remove("dark");
      root.style.colorScheme = "";
    },
    [root],
  );
}
