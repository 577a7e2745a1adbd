import { describe, expect, it } from "vitest";
import { activeConfig, activeResearchConfig, chooseModel, followKeys } from "./activeConfig";
import { createProviderKeyStore } from "./keyStore";
import { offersReasoningEffort, pickerEntries, PROVIDERS, providerFollowingKeys, shortModelLabel } from "./providers";
import type { AssistantSettings, AssistantSettingsHandle } from "./settingsTypes";

const DEFAULTS: AssistantSettings = {
  activeProvider: "gemini",
  models: {},
  reasoningEfforts: {},
  contextLevel: "medium",
  usePenwoldRouter: true,
  boundedTurns: false,
  activeResearchProvider: "none",
};

function settingsHandle(initial: Partial<AssistantSettings> = {}): AssistantSettingsHandle & { patches: number } {
  let value = { ...DEFAULTS, ...initial };
  const listeners = new Set<() => void>();
  const handle = {
    patches: 0,
    get: () => value,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    patch: (fields: Partial<AssistantSettings>) => {
      handle.patches += 1;
      value = { ...value, ...fields };
      for (const listener of listeners) listener();
    },
  };
  return handle;
}

describe("short model labels", () => {
  it.each([
    ["anthropic", "claude-sonnet-4-6", "SON 4.6"],
    ["anthropic", "claude-opus-5", "OPUS 5"],
    ["anthropic", "claude-haiku-4-5-20251001", "HAIKU 4.5"],
    ["openai", "gpt-5.6-luna", "GPT 5.6 LUNA"],
    ["openai", "gpt-5.4-nano", "NANO 5.4"],
    ["openai", "gpt-5.4-mini", "MINI 5.4"],
    ["openai", "o4-mini", "O-MINI"],
    ["openai", "o3", "O3"],
    ["openai", "o3-pro", "O3 PRO"],
    ["gemini", "gemini-2.5-flash-lite", "G-LITE 2.5"],
    ["gemini", "gemini-3-flash-preview", "FLASH 3"],
    ["gemini", "gemini-2.5-pro", "G-PRO 2.5"],
    ["groq", "openai/gpt-oss-120b", "OSS 120B"],
    ["groq", "llama-3.3-70b-versatile", "LLAMA 3.3"],
    ["groq", "mixtral", "GROQ"],
    ["moonshot", "kimi-k2.7-code", "KIMI K2.7 CODE"],
    ["moonshot", "kimi-k3", "KIMI K3"],
    ["deepseek", "deepseek-v4-flash", "DS 4 FLASH"],
    ["xai", "grok-4.5", "GROK 4.5"],
    ["mistral", "mistral_large-latest", "MIST-LARG"],
    ["anthropic", "", "ANTHR"],
    [null, null, "AI"],
  ])("%s %s gives %s", (provider, model, expected) => {
    expect(shortModelLabel(provider, model)).toBe(expected);
  });
});

describe("reasoning effort", () => {
  it.each([
    ["openai", "o3", true],
    ["openai", "gpt-5.4-mini", true],
    ["anthropic", "claude-opus-4-8", true],
    ["anthropic", "claude-sonnet-4-6", false],
    ["gemini", "gemini-2.5-pro", false],
    ["xai", "grok-4.5", false],
  ] as const)("%s %s offered: %s", (provider, model, offered) => {
    expect(offersReasoningEffort(provider, model, true)).toBe(offered);
    expect(offersReasoningEffort(provider, model, false)).toBe(false);
  });
});

describe("the model picker and the active provider", () => {
  it("lists only keyed providers' models, or every model disabled without any key", () => {
    const keyed = pickerEntries({ groq: "g", openai: " o " }, " · no key");
    expect(keyed[0]).toEqual({ value: "openai:gpt-5.4-nano", label: "OpenAI · GPT-5.4 Nano", disabled: false });
    expect(new Set(keyed.map((entry) => entry.value.split(":")[0]))).toEqual(new Set(["openai", "groq"]));
    const none = pickerEntries({ openai: "   " }, " · no key");
    expect(none).toHaveLength(PROVIDERS.reduce((sum, provider) => sum + provider.models.length, 0));
    expect(none.every((entry) => entry.disabled && entry.label.endsWith(" · no key"))).toBe(true);
  });

  it.each([
    ["openai:gpt-5.4", { activeProvider: "openai", models: { anthropic: "claude-opus-5", openai: "gpt-5.4" } }],
    ["groq:openai/gpt-oss-20b", { activeProvider: "groq", models: { anthropic: "claude-opus-5", groq: "openai/gpt-oss-20b" } }],
    ["mistral:large", null],
    ["openai", null],
    ["openai:", null],
    [":gpt-5.4", null],
  ])("the value %s", (value, expected) => {
    const settings = settingsHandle({ models: { anthropic: "claude-opus-5" } });
    chooseModel(settings, value);
    if (expected) expect(settings.get()).toMatchObject(expected);
    else expect(settings.patches).toBe(0);
  });

  it("moves the active provider to the first keyed one in table order when its key goes", async () => {
    expect(providerFollowingKeys("gemini", { deepseek: "d", groq: "g" })).toBe("deepseek");
    expect(providerFollowingKeys("gemini", { gemini: "  " })).toBe("gemini");

    const keys = createProviderKeyStore({ backend: null, log: () => {} });
    await keys.load("acct");
    const settings = settingsHandle();
    const stop = followKeys(settings, keys);
    keys.setKey("groq", "g");
    expect(settings.get().activeProvider).toBe("groq");
    keys.setKey("deepseek", "d");
    expect(settings.get().activeProvider).toBe("groq");
    keys.setKey("groq", "");
    expect(settings.get().activeProvider).toBe("deepseek");
    stop();
  });

  it("sends trimmed keys, the chosen model and effort, and nothing without a key", () => {
    const settings = { ...DEFAULTS, activeProvider: "openai" as const, models: { openai: "gpt-5.4" }, activeResearchProvider: "exa" as const };
    expect(activeConfig(settings, { openai: "  sk-1 \n" })).toEqual({ provider: "openai", apiKey: "sk-1", model: "gpt-5.4", reasoningEffort: "default" });
    expect(activeConfig({ ...settings, reasoningEfforts: { openai: "high" } }, { openai: "k" })?.reasoningEffort).toBe("high");
    expect(activeConfig({ ...DEFAULTS }, { gemini: "k" })?.model).toBe("gemini-2.5-flash");
    expect(activeConfig(settings, { openai: "   ", anthropic: "a" })).toBeNull();
    expect(activeResearchConfig(settings, { exa: " e " })).toEqual({ provider: "exa", apiKey: "e" });
    expect(activeResearchConfig(settings, { tavily: "t" })).toBeNull();
    expect(activeResearchConfig({ ...settings, activeResearchProvider: "none" }, { none: "x" })).toBeNull();
  });
});
