// The PKCE verifier and challenge (RFC 7636, S256) and the OAuth state.

import { base64url } from "./base64url";

export interface Pkce {
  verifier: string;
  challenge: string;
  state: string;
}

export type CryptoLike = Pick<Crypto, "getRandomValues"> & { subtle: Pick<SubtleCrypto, "digest"> };

export function randomBase64url(byteCount: number, crypto: CryptoLike = globalThis.crypto): string {
  return base64url(crypto.getRandomValues(new Uint8Array(byteCount)));
}

export async function challengeOf(verifier: string, crypto: CryptoLike = globalThis.crypto): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

/** A fresh verifier (32 random bytes), its challenge and a state (16 random bytes). */
export async function makePkce(crypto: CryptoLike = globalThis.crypto): Promise<Pkce> {
  const verifier = randomBase64url(32, crypto);
  return { verifier, challenge: await challengeOf(verifier, crypto), state: randomBase64url(16, crypto) };
}
