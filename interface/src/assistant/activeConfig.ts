// What every assistant request carries about the provider: the ProviderConfig
// and ResearchConfig, built from the settings and the current account's keys.

import { chosenModel, hasKey, isProviderId, parsePickerValue, providerFollowingKeys, type ProviderId } from "./providers";
import type { KeyMap, ProviderKeyStore } from "./keyStore";
import type { AssistantSettings, AssistantSettingsHandle, ResearchProviderId } from "./settingsTypes";

export interface ProviderConfig {
  provider: ProviderId;
  apiKey: string;
  model: string;
  reasoningEffort: string;
}

export interface ResearchConfig {
  provider: Exclude<ResearchProviderId, "none">;
  apiKey: string;
}

export function activeConfig(settings: AssistantSettings, keys: KeyMap): ProviderConfig | null {
  const provider = settings.activeProvider;
  const key = keys[provider];
  if (!isProviderId(provider) || !hasKey(key)) return null;
  return {
    provider,
    apiKey: key.trim(),
    model: chosenModel(settings, provider),
    reasoningEffort: settings.reasoningEfforts[provider] || "default",
  };
}

export function activeResearchConfig(settings: AssistantSettings, keys: KeyMap): ResearchConfig | null {
  const provider = settings.activeResearchProvider;
  if (provider === "none") return null;
  const key = keys[provider];
  return hasKey(key) ? { provider, apiKey: key.trim() } : null;
}

/** Applies a model picker value; a value that names no known provider and model changes nothing. */
export function chooseModel(settings: AssistantSettingsHandle, value: string): void {
  const parsed = parsePickerValue(value);
  if (!parsed) return;
  const current = settings.get();
  settings.patch({ activeProvider: parsed.provider, models: { ...current.models, [parsed.provider]: parsed.model } });
}

/**
 * Keeps the active provider on a keyed one: whenever the keys change and the
 * active provider has none, the first keyed provider in table order answers.
 */
export function followKeys(settings: AssistantSettingsHandle, keys: ProviderKeyStore): () => void {
  const apply = () => {
    const active = settings.get().activeProvider;
    const next = providerFollowingKeys(active, keys.keys.get());
    if (next !== active) settings.patch({ activeProvider: next });
  };
  apply();
  return keys.keys.subscribe(apply);
}
