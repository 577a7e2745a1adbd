import { describe, expect, it, vi } from "vitest";
import { createProviderKeyStore, redact, type KeyBackend } from "./keyStore";

/** A keychain in a map, keyed as the host keys it: provider and account. */
function fakeKeychain(options: { failStore?: (key: string) => string } = {}) {
  const items = new Map<string, string>();
  const calls: string[] = [];
  let release: (() => void) | null = null;
  const backend: KeyBackend & { hold(): void } = {
    hold() {
      const gate = new Promise<void>((resolve) => (release = resolve));
      const store = backend.store;
      backend.store = async (...args) => {
        await gate;
        backend.store = store;
        return store(...args);
      };
    },
    read: async (account, provider) => items.get(`${provider}:${account}`) ?? null,
    store: async (account, provider, key) => {
      calls.push(`store ${provider}:${account}`);
      if (options.failStore) throw new Error(options.failStore(key));
      items.set(`${provider}:${account}`, key);
    },
    clear: async (account, provider) => {
      calls.push(`clear ${provider}:${account}`);
      items.delete(`${provider}:${account}`);
    },
  };
  return { items, calls, backend, release: () => release?.() };
}

describe("provider keys", () => {
  it("keep each account's keys apart, in the keychain and in memory alike", async () => {
    const keychain = fakeKeychain();
    for (const backend of [keychain.backend, null]) {
      const store = createProviderKeyStore({ backend, log: () => {} });
      await store.load("writer-a");
      store.setKey("openai", "sk-a");
      await store.settled();
      await store.load("writer-b");
      expect(store.keys.get()).toEqual({});
      store.setKey("gemini", "AIza-b");
      await store.settled();
      await store.load("writer-a");
      expect(store.keys.get()).toEqual({ openai: "sk-a" });
    }
    expect([...keychain.items.keys()].sort()).toEqual(["gemini:writer-b", "openai:writer-a"]);
  });

  it("writes as typed, one write at a time, the latest text last; an empty text removes the key", async () => {
    const keychain = fakeKeychain();
    const store = createProviderKeyStore({ backend: keychain.backend, log: () => {} });
    await store.load("w");
    keychain.backend.hold();
    for (const text of ["s", "sk", "sk-", "sk-1"]) store.setKey("openai", text);
    keychain.release();
    await store.settled();
    // The first write was under way; the ones typed meanwhile collapse into the last.
    expect(keychain.calls).toEqual(["store openai:w", "store openai:w"]);
    expect(keychain.items.get("openai:w")).toBe("sk-1");
    store.setKey("openai", "");
    await store.settled();
    expect(keychain.items.has("openai:w")).toBe(false);
    expect(store.keys.get()).toEqual({});
  });

  it("a key typed while the account's keys load is not overwritten by the read", async () => {
    const keychain = fakeKeychain();
    keychain.items.set("openai:w", "old");
    const store = createProviderKeyStore({ backend: keychain.backend, log: () => {} });
    const loading = store.load("w");
    store.setKey("anthropic", "typed");
    await loading;
    expect(store.keys.get()).toEqual({ openai: "old", anthropic: "typed" });
  });

  it("a keychain failure is logged without the key, even when the failure repeats it", async () => {
    const secret = "sk-proj-4f9a1c7e";
    const keychain = fakeKeychain({ failStore: (key) => `Secret Service refused item with secret ${key}` });
    const log = vi.fn();
    const store = createProviderKeyStore({ backend: keychain.backend, log });
    await store.load("w");
    store.setKey("openai", `  ${secret} `);
    await store.settled();
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0]![0]).toContain("Could not save the openai key in the keychain");
    expect(log.mock.calls[0]![0]).not.toContain(secret);
  });

  it("redacts a secret wherever it occurs, and leaves texts without one alone", () => {
    expect(redact("bad key sk-123 (sk-123)", "sk-123")).toBe("bad key [key] ([key])");
    expect(redact("nothing here", undefined, "")).toBe("nothing here");
  });
});
