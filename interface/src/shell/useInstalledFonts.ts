// In the desktop window, the custom font stack's installed families are
// registered with the page as the writing preferences name them.

import { useEffect } from "react";
import { createFontWatcher } from "../native/fonts";
import { hostBridge, isNativeMode } from "../native/host";
import type { WritingPreferences, WritingPreferencesStore } from "./prefs/writing";

/** The stack the font watcher wants: the custom stack under the "custom" preset, else none. */
export function wantedFontStack(prefs: Pick<WritingPreferences, "fontPreset" | "customFontFamily">): string {
  return prefs.fontPreset === "custom" ? prefs.customFontFamily : "";
}

export function useInstalledFonts(writing: WritingPreferencesStore): void {
  useEffect(() => {
    if (!isNativeMode()) return;
    const watcher = createFontWatcher(hostBridge());
    const update = () => watcher.want(wantedFontStack(writing.get()));
    update();
    return writing.subscribe(update);
  }, [writing]);
}
