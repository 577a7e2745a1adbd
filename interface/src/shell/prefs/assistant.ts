// The assistant's preferences on this device (never its keys, which live in
// the keychain): provider, models and efforts per provider, research
// provider, context level, the router switch and the spend mode. One account
// at a time owns `penwold-ai-settings`; see accountSwitch.ts for the others.

import { aBoolean, aTextMap, createPersistedStore, oneOf, readFields, type PersistedStore } from "./persisted";
import { isRecord, type KeyValueStorage } from "./storage";
import { PROVIDER_IDS, RESEARCH_PROVIDER_IDS, type AssistantSettings, type ContextLevel, type ProviderId, type ResearchProviderId } from "../../assistant/settingsTypes";

export { PROVIDER_IDS, RESEARCH_PROVIDER_IDS } from "../../assistant/settingsTypes";
export type { AssistantSettings, ContextLevel, ProviderId, ResearchProviderId } from "../../assistant/settingsTypes";

export const AI_SETTINGS_KEY = "penwold-ai-settings";
export const AI_OWNER_KEY = "penwold-ai-owner";

export const DEFAULT_ASSISTANT: AssistantSettings = {
  activeProvider: "gemini",
  models: {},
  reasoningEfforts: {},
  contextLevel: "medium",
  usePenwoldRouter: true,
  boundedTurns: false,
  activeResearchProvider: "none",
};

const FIELDS = {
  activeProvider: oneOf<ProviderId>(...PROVIDER_IDS),
  models: aTextMap,
  reasoningEfforts: aTextMap,
  contextLevel: oneOf<ContextLevel>("low", "medium", "high"),
  usePenwoldRouter: aBoolean,
  boundedTurns: aBoolean,
  activeResearchProvider: oneOf<ResearchProviderId>(...RESEARCH_PROVIDER_IDS),
};

/** The synced `ai` block: scalars replace, `models` and `reasoningEfforts` merge entry by entry. */
export function mergeSyncedAssistant(current: AssistantSettings, synced: unknown): AssistantSettings {
  if (!isRecord(synced)) return current;
  const { models, reasoningEfforts, ...scalars } = synced;
  const next = readFields(scalars, current, FIELDS);
  const syncedModels = aTextMap(models);
  const syncedEfforts = aTextMap(reasoningEfforts);
  return {
    ...next,
    models: syncedModels ? { ...current.models, ...syncedModels } : current.models,
    reasoningEfforts: syncedEfforts ? { ...current.reasoningEfforts, ...syncedEfforts } : current.reasoningEfforts,
  };
}

export interface AssistantSettingsStore extends PersistedStore<AssistantSettings> {
  setAIUserPreferences(synced: unknown): void;
  resetForNewUser(): void;
}

export function createAssistantStore(storage: KeyValueStorage | null, warn?: (line: string) => void): AssistantSettingsStore {
  const store = createPersistedStore<AssistantSettings>({
    key: AI_SETTINGS_KEY,
    version: 0,
    defaults: DEFAULT_ASSISTANT,
    storage,
    ...(warn ? { warn } : {}),
    fields: FIELDS,
  });
  return {
    ...store,
    setAIUserPreferences: (synced) => store.set((current) => mergeSyncedAssistant(current, synced)),
    resetForNewUser: () => store.reset(),
  };
}
