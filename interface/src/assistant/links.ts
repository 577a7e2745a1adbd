// Where a writer gets a key and checks billing, per provider.

export const KEY_PAGES: Readonly<Record<string, string>> = {
  openai: "https://platform.openai.com/api-keys",
  anthropic: "https://console.anthropic.com/settings/keys",
  gemini: "https://aistudio.google.com/apikey",
  deepseek: "https://platform.deepseek.com/api_keys",
  groq: "https://console.groq.com/keys",
  xai: "https://console.x.ai",
  moonshot: "https://platform.moonshot.ai/console/api-keys",
};

export const DASHBOARDS: Readonly<Record<string, string>> = {
  openai: "https://platform.openai.com/usage",
  anthropic: "https://console.anthropic.com/settings/usage",
  gemini: "https://aistudio.google.com/usage",
  deepseek: "https://platform.deepseek.com/usage",
  groq: "https://console.groq.com/dashboard/usage",
  xai: "https://console.x.ai",
  moonshot: "https://platform.moonshot.ai/console",
  tavily: "https://app.tavily.com",
  brave: "https://api-dashboard.search.brave.com",
  exa: "https://dashboard.exa.ai",
  perplexity: "https://www.perplexity.ai/settings/api",
};

/** How each provider's usage dashboard is named. */
export const DASHBOARD_NAMES: Readonly<Record<string, string>> = {
  openai: "OpenAI dashboard",
  anthropic: "Anthropic dashboard",
  gemini: "Google AI Studio dashboard",
  deepseek: "DeepSeek dashboard",
  xai: "xAI dashboard",
  groq: "Groq dashboard",
  moonshot: "Moonshot dashboard",
};
