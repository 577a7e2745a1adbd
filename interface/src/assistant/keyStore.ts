// The writer's provider and research keys, one text per account and provider.
// Inside the desktop host they live in the system keychain (the host's
// store_ai_key, read_ai_key and clear_ai_key); on a plain web page they are
// kept in memory only, for as long as the page is open. A key is never put in
// local storage, never logged, and never part of an error text.

import { observable, type Observable } from "../lib/observable";
import { Commands } from "../native/commands";
import { errorText, invoke } from "../native/host";

export interface KeyBackend {
  read(account: string, provider: string): Promise<string | null>;
  store(account: string, provider: string, key: string): Promise<void>;
  clear(account: string, provider: string): Promise<void>;
}

export function hostKeyBackend(): KeyBackend {
  return {
    read: (account, provider) => invoke<string | null>(Commands.readAIKey, { account, provider }),
    store: (account, provider, key) => invoke<void>(Commands.storeAIKey, { account, provider, key }),
    clear: (account, provider) => invoke<void>(Commands.clearAIKey, { account, provider }),
  };
}

/** Every provider a key can be kept for: the seven assistants, then the four research providers. */
export const KEYED_PROVIDERS = ["openai", "anthropic", "gemini", "deepseek", "groq", "xai", "moonshot", "tavily", "brave", "exa", "perplexity"] as const;

export type KeyMap = Readonly<Record<string, string>>;

export interface ProviderKeyStore {
  /** The current account's keys as typed (blank ones included until cleared). */
  readonly keys: Observable<KeyMap>;
  /** True when keys outlast the page (the keychain), false when they are kept in memory only. */
  readonly persistent: boolean;
  /** Makes `account` the current one and reads its keys; another account's keys are never shown. */
  load(account: string): Promise<void>;
  /** Writes the text for the current account as it is typed; an empty text removes the key. */
  setKey(provider: string, text: string): void;
  /** Resolves once every write asked for so far has reached the keychain. */
  settled(): Promise<void>;
}

/** Removes every occurrence of a secret from a text about it. */
export function redact(text: string, ...secrets: (string | undefined)[]): string {
  let out = text;
  for (const secret of secrets) {
    const trimmed = secret?.trim();
    if (trimmed && trimmed.length >= 4) out = out.split(trimmed).join("[key]");
  }
  return out;
}

export function createProviderKeyStore(options: { backend: KeyBackend | null; log(line: string): void }): ProviderKeyStore {
  const { backend, log } = options;
  const keys = observable<KeyMap>({});
  // Memory only: each account's keys for this page's life.
  const inMemory = new Map<string, KeyMap>();
  let account: string | null = null;
  let generation = 0;
  // Keychain writes go one at a time per item; only the latest text waits.
  const pending = new Map<string, { account: string; provider: string; text: string }>();
  const running = new Set<string>();
  let idle: Promise<void> = Promise.resolve();
  let wake: (() => void) | null = null;

  const flush = async (item: string) => {
    running.add(item);
    try {
      for (let next = pending.get(item); next; next = pending.get(item)) {
        pending.delete(item);
        try {
          if (next.text === "") await backend!.clear(next.account, next.provider);
          else await backend!.store(next.account, next.provider, next.text);
        } catch (error) {
          log(`Could not ${next.text === "" ? "remove" : "save"} the ${next.provider} key in the keychain: ${redact(errorText(error), next.text)}`);
        }
      }
    } finally {
      running.delete(item);
      if (running.size === 0 && wake) {
        wake();
        wake = null;
      }
    }
  };

  return {
    keys,
    persistent: backend !== null,
    async load(next) {
      generation += 1;
      const mine = generation;
      account = next;
      if (!backend) {
        keys.set(inMemory.get(next) ?? {});
        return;
      }
      keys.set({});
      const found: Record<string, string> = {};
      await Promise.all(
        KEYED_PROVIDERS.map(async (provider) => {
          try {
            const key = await backend.read(next, provider);
            if (typeof key === "string" && key !== "") found[provider] = key;
          } catch (error) {
            log(`Could not read the ${provider} key from the keychain: ${errorText(error)}`);
          }
        }),
      );
      // A later account switch wins over this read, and so do keys typed meanwhile.
      if (mine === generation) keys.set((current) => ({ ...found, ...current }));
    },
    setKey(provider, text) {
      if (account === null) return;
      const current = { ...keys.get() };
      if (text === "") delete current[provider];
      else current[provider] = text;
      keys.set(current);
      if (!backend) {
        inMemory.set(account, current);
        return;
      }
      const item = `${provider}:${account}`;
      pending.set(item, { account, provider, text });
      if (running.size === 0) idle = new Promise((resolve) => (wake = resolve));
      if (!running.has(item)) void flush(item);
    },
    settled: () => (running.size === 0 ? Promise.resolve() : idle),
  };
}
