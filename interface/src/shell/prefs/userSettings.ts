// The writer's synced settings record: built from the six stores, and laid
// back over them when it arrives with the workspace.

import type { AssistantSettings } from "./assistant";
import type { ExportPreferences } from "./exportPrefs";
import type { WorkspaceLayout } from "./layout";
import type { Preferences } from "./preferences";
import { isRecord } from "./storage";
import { THEME_MODES, type ThemeMode } from "./theme";
import { mergedTips, type Tips } from "./tips";
import type { WritingPreferences } from "./writing";

export interface UserSettingsRecord {
  version: 1;
  theme: { mode: ThemeMode };
  writing: WritingPreferences;
  workspace: WorkspaceLayout;
  ai: AssistantSettings;
  tips: Tips;
  export: ExportPreferences;
}

export function buildUserSettings(prefs: Preferences): UserSettingsRecord {
  const layout = prefs.layout.get();
  const ai = prefs.assistant.get();
  const exports = prefs.exports.get();
  const tips = prefs.tips.get();
  return {
    version: 1,
    theme: { mode: prefs.theme.get().themeMode },
    writing: { ...prefs.writing.get() },
    workspace: {
      leftWidth: layout.leftWidth,
      rightWidth: layout.rightWidth,
      aiChatWidth: layout.aiChatWidth,
      leftCollapsed: layout.leftCollapsed,
      rightCollapsed: layout.rightCollapsed,
    },
    ai: {
      activeProvider: ai.activeProvider,
      models: ai.models,
      reasoningEfforts: ai.reasoningEfforts,
      activeResearchProvider: ai.activeResearchProvider,
      contextLevel: ai.contextLevel,
      usePenwoldRouter: ai.usePenwoldRouter,
      boundedTurns: ai.boundedTurns,
    },
    tips: {
      scanSuggestionDismissed: tips.scanSuggestionDismissed,
      briefSuggestionDismissed: tips.briefSuggestionDismissed,
      lastTipShownAt: tips.lastTipShownAt,
      advancedGiftDeclines: tips.advancedGiftDeclines,
      advancedGiftDeclinedAt: tips.advancedGiftDeclinedAt,
    },
    export: { pdfStyleId: exports.pdfStyleId, pdfPageSize: exports.pdfPageSize, pdfStyles: exports.pdfStyles },
  };
}

/**
 * Lays a received settings record over the stores. Each group is read
 * leniently: what is missing or malformed keeps the local value. Keys of any
 * kind in the `ai` group are never read.
 */
export function applyUserSettings(prefs: Preferences, settings: unknown): void {
  if (!isRecord(settings)) return;
  const { theme, writing, workspace, ai, tips } = settings;
  if (isRecord(theme) && typeof theme.mode === "string" && (THEME_MODES as readonly string[]).includes(theme.mode)) {
    prefs.theme.patch({ themeMode: theme.mode as ThemeMode });
  }
  if (isRecord(writing)) prefs.writing.merge(writing);
  if (isRecord(workspace)) prefs.layout.merge(workspace);
  if (isRecord(ai)) prefs.assistant.setAIUserPreferences(ai);
  // Tips merge both ways: dismissed on either side, the larger count, the later times.
  if (isRecord(tips)) prefs.tips.patch(mergedTips(prefs.tips.get(), tips));
  if (isRecord(settings.export)) prefs.exports.merge(settings.export);
}
