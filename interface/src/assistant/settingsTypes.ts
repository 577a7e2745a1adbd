// The assistant's settings record (one per account on the device) and the
// ids it names. The store that persists it is the shell's preferences.

export const PROVIDER_IDS = ["openai", "anthropic", "gemini", "deepseek", "groq", "xai", "moonshot"] as const;
export type ProviderId = (typeof PROVIDER_IDS)[number];
export const RESEARCH_PROVIDER_IDS = ["none", "tavily", "brave", "exa", "perplexity"] as const;
export type ResearchProviderId = (typeof RESEARCH_PROVIDER_IDS)[number];
export type ContextLevel = "low" | "medium" | "high";

export interface AssistantSettings {
  activeProvider: ProviderId;
  models: Record<string, string>;
  reasoningEfforts: Record<string, string>;
  contextLevel: ContextLevel;
  usePenwoldRouter: boolean;
  boundedTurns: boolean;
  activeResearchProvider: ResearchProviderId;
}


/** What the assistant needs of the settings store: read, watch and change fields. */
export interface AssistantSettingsHandle {
  get(): AssistantSettings;
  subscribe(listener: () => void): () => void;
  patch(fields: Partial<AssistantSettings>): void;
}
