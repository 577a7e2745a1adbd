import { useEffect } from "react";
import { useObservable } from "../lib/useObservable";
import { applyTheme, isDark, type ThemeStore } from "./prefs/theme";
import { useMediaQuery } from "./useWindowClass";

/** Once the workspace is ready, the root element follows the theme (and, in "system", the system's preference). */
export function useAppliedTheme(store: ThemeStore, ready: boolean, root: HTMLElement = document.documentElement): void {
  const mode = useObservable(store).themeMode;
  const systemDark = useMediaQuery("(prefers-color-scheme: dark)", false);
  useEffect(() => {
    if (!ready) return;
    applyTheme(root, isDark(mode, systemDark));
  }, [ready, mode, systemDark, root]);
  useEffect(
    () => () => {
      root.classList.remove("dark");
      root.style.colorScheme = "";
    },
    [root],
  );
}
