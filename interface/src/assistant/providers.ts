// The assistant's providers and models, in the order every list shows them,
// with the rules that hang off them: the short model labels, when reasoning
// effort is offered, the model picker's entries and which provider answers.

import { PROVIDER_IDS, type AssistantSettings, type ProviderId, type ResearchProviderId } from "./settingsTypes";

export { PROVIDER_IDS };
export type { ProviderId, ResearchProviderId };

export interface ModelEntry {
  id: string;
  label: string;
}

export interface ProviderEntry {
  id: ProviderId;
  name: string;
  defaultModel: string;
  models: readonly ModelEntry[];
}

const m = (id: string, label: string): ModelEntry => ({ id, label });

export const PROVIDERS: readonly ProviderEntry[] = [
  {
    id: "openai",
    name: "OpenAI",
    defaultModel: "gpt-5.4-nano",
    models: [
      m("gpt-5.4-nano", "GPT-5.4 Nano"),
      m("gpt-5.4-mini", "GPT-5.4 Mini"),
      m("gpt-5.4", "GPT-5.4"),
      m("gpt-5.4-pro", "GPT-5.4 Pro"),
      m("gpt-5.5", "GPT-5.5"),
      m("gpt-5.6-luna", "GPT-5.6 Luna"),
      m("gpt-5.6-terra", "GPT-5.6 Terra"),
      m("gpt-5.6-sol", "GPT-5.6 Sol"),
    ],
  },
  {
    id: "anthropic",
    name: "Anthropic",
    defaultModel: "claude-sonnet-4-6",
    models: [
      m("claude-sonnet-4-6", "Claude Sonnet 4.6"),
      m("claude-opus-4-8", "Claude Opus 4.8"),
      m("claude-opus-5", "Claude Opus 5"),
      m("claude-haiku-4-5", "Claude Haiku 4.5"),
      m("claude-fable-5", "Claude Fable 5"),
    ],
  },
  {
    id: "gemini",
    name: "Google Gemini",
    defaultModel: "gemini-2.5-flash",
    models: [
      m("gemini-2.5-flash", "Gemini 2.5 Flash (free tier)"),
      m("gemini-2.5-flash-lite", "Gemini 2.5 Flash-Lite"),
      m("gemini-2.5-pro", "Gemini 2.5 Pro"),
      m("gemini-3.1-flash-lite", "Gemini 3.1 Flash-Lite"),
      m("gemini-3-flash-preview", "Gemini 3 Flash Preview"),
      m("gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview"),
      m("gemini-3.5-flash", "Gemini 3.5 Flash"),
    ],
  },
  {
    id: "deepseek",
    name: "DeepSeek",
    defaultModel: "deepseek-v4-flash",
    models: [m("deepseek-v4-flash", "DeepSeek V4 Flash"), m("deepseek-v4-pro", "DeepSeek V4 Pro")],
  },
  {
    id: "groq",
    name: "Groq (Llama)",
    defaultModel: "llama-3.1-8b-instant",
    models: [
      m("llama-3.1-8b-instant", "Llama 3.1 8B Instant"),
      m("llama-3.3-70b-versatile", "Llama 3.3 70B Versatile"),
      m("openai/gpt-oss-20b", "GPT OSS 20B"),
      m("openai/gpt-oss-120b", "GPT OSS 120B"),
    ],
  },
  {
    id: "xai",
    name: "xAI (Grok)",
    defaultModel: "grok-4.5",
    models: [m("grok-4.5", "Grok 4.5"), m("grok-4.3", "Grok 4.3"), m("grok-build-0.1", "Grok Build 0.1")],
  },
  {
    id: "moonshot",
    name: "Moonshot (Kimi)",
    defaultModel: "kimi-k3",
    models: [m("kimi-k3", "Kimi K3"), m("kimi-k2.6", "Kimi K2.6"), m("kimi-k2.7-code", "Kimi K2.7 Code")],
  },
];

export const RESEARCH_PROVIDERS: readonly { id: Exclude<ResearchProviderId, "none">; name: string }[] = [
  { id: "tavily", name: "Tavily" },
  { id: "brave", name: "Brave Search" },
  { id: "exa", name: "Exa" },
  { id: "perplexity", name: "Perplexity" },
];

export type ReasoningEffort = "default" | "minimal" | "low" | "medium" | "high";
export const REASONING_EFFORTS: readonly ReasoningEffort[] = ["default", "minimal", "low", "medium", "high"];

export function providerEntry(id: string): ProviderEntry | undefined {
  return PROVIDERS.find((entry) => entry.id === id);
}

export function isProviderId(id: string): id is ProviderId {
  return providerEntry(id) !== undefined;
}

export function chosenModel(settings: AssistantSettings, provider: ProviderId): string {
  return settings.models[provider] || providerEntry(provider)!.defaultModel;
}

export function modelLabel(provider: ProviderId, model: string): string {
  return providerEntry(provider)?.models.find((entry) => entry.id === model)?.label ?? model;
}

/** A key counts when it is not blank; it is always used trimmed. */
export function hasKey(key: string | undefined | null): key is string {
  return typeof key === "string" && key.trim() !== "";
}

/** The provider that answers: the active one, or the first keyed one when the active one has no key. */
export function providerFollowingKeys(active: ProviderId, keys: Partial<Record<string, string>>): ProviderId {
  if (hasKey(keys[active])) return active;
  return PROVIDERS.find((entry) => hasKey(keys[entry.id]))?.id ?? active;
}

const EFFORT_MODELS_ANTHROPIC = new Set(["claude-opus-5", "claude-opus-4-8", "claude-opus-4-7", "claude-sonnet-5", "claude-fable-5"]);

export function offersReasoningEffort(provider: ProviderId, model: string, keyed: boolean): boolean {
  if (!keyed) return false;
  const id = model.toLowerCase();
  if (provider === "openai") return id.startsWith("gpt-5") || /^o\d/.test(id);
  if (provider === "anthropic") return EFFORT_MODELS_ANTHROPIC.has(id);
  return false;
}

export interface PickerEntry {
  value: string;
  label: string;
  disabled: boolean;
}

/** The model picker: every model of each keyed provider, or, with no key at all, every model disabled. */
export function pickerEntries(keys: Partial<Record<string, string>>, noKeySuffix: string): PickerEntry[] {
  const keyed = PROVIDERS.filter((entry) => hasKey(keys[entry.id]));
  const shown = keyed.length > 0 ? keyed : PROVIDERS;
  return shown.flatMap((provider) =>
    provider.models.map((model) => ({
      value: `${provider.id}:${model.id}`,
      label: `${provider.name} · ${model.label}${keyed.length > 0 ? "" : noKeySuffix}`,
      disabled: keyed.length === 0,
    })),
  );
}

/** Splits a picker value at its first colon; nothing for a value that names no known provider and model. */
export function parsePickerValue(value: string): { provider: ProviderId; model: string } | null {
  const colon = value.indexOf(":");
  if (colon <= 0) return null;
  const provider = value.slice(0, colon);
  const model = value.slice(colon + 1);
  if (!model || !isProviderId(provider)) return null;
  return { provider, model };
}

const TIER_WORDS = ["pro", "luna", "terra", "sol", "flash", "code"];

function tierWord(id: string): string {
  const parts = id.split(/[-/.]/);
  let found = "";
  for (const part of parts) if (TIER_WORDS.includes(part)) found = part;
  return found.toUpperCase();
}

function version(provider: string, id: string): string {
  if (provider === "anthropic") {
    const groups = id.split("-").filter((part) => !/^\d{8}$/.test(part));
    const digits: string[] = [];
    for (let i = groups.length - 1; i >= 0 && digits.length < 2 && /^\d{1,2}$/.test(groups[i]!); i -= 1) digits.unshift(groups[i]!);
    return digits.join(".");
  }
  if (provider === "moonshot") {
    const match = /k(\d+(?:\.\d+)?)/.exec(id);
    return match ? `K${match[1]}` : "";
  }
  const match = /(?:gemini|gpt|grok|kimi|deepseek|llama)-?v?(\d+(?:\.\d+)*)/.exec(id);
  return match ? match[1]! : "";
}

const join = (...parts: string[]) => parts.filter((part) => part !== "").join(" ");

/** The short label of a model on the picker button and reply footers. */
export function shortModelLabel(providerIn: string | null | undefined, modelIn: string | null | undefined): string {
  const provider = (providerIn ?? "").toLowerCase();
  const id = (modelIn ?? "").toLowerCase();
  if (!id) return provider ? provider.replace(/[^a-z]/g, "").slice(0, 5).toUpperCase() : "AI";
  const v = version(provider, id);
  switch (provider) {
    case "openai":
      if (id.includes("nano")) return join("NANO", v);
      if (id.includes("mini")) return id.startsWith("o") ? "O-MINI" : join("MINI", v);
      if (id.startsWith("o")) return id.toUpperCase().replace("-", " ");
      return join("GPT", v, tierWord(id));
    case "anthropic": {
      const family = id.includes("opus") ? "OPUS" : id.includes("sonnet") ? "SON" : id.includes("haiku") ? "HAIKU" : id.includes("fable") ? "FABLE" : "CLAUDE";
      return join(family, v);
    }
    case "gemini": {
      const family = id.includes("flash-lite") ? "G-LITE" : id.includes("flash") ? "FLASH" : id.includes("pro") ? "G-PRO" : "GEM";
      return join(family, v);
    }
    case "deepseek":
      return join("DS", v, tierWord(id));
    case "groq": {
      if (id.includes("llama")) return join("LLAMA", v);
      if (id.includes("gpt-oss")) {
        const size = /(\d+)b/.exec(id.slice(id.indexOf("gpt-oss")));
        return size ? `OSS ${size[1]}B` : "OSS";
      }
      return "GROQ";
    }
    case "moonshot":
      return join("KIMI", v, tierWord(id));
    case "xai":
      return join("GROK", v);
    default:
      return id
        .split(/[-_/]/)
        .slice(0, 2)
        .map((part) => part.slice(0, 4))
        .join("-")
        .toUpperCase();
  }
}
