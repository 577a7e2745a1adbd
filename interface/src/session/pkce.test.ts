import { describe, expect, it } from "vitest";
import { base64url, fromBase64url, jwtPayload } from "./base64url";
import { challengeOf, makePkce } from "./pkce";

describe("PKCE", () => {
  it("makes a 43-character verifier and a 22-character state, both Base64url", async () => {
    for (let round = 0; round < 20; round++) {
      const { verifier, state, challenge } = await makePkce();
      expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(state).toMatch(/^[A-Za-z0-9_-]{22}$/);
      expect(challenge).toBe(await challengeOf(verifier));
    }
  });

  it("derives the S256 challenge of RFC 7636's example", async () => {
    expect(await challengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it.each([
    { bytes: [0xfb, 0xff], text: "-_8" },
    { bytes: [0xff, 0xff, 0xfe], text: "___-" },
    { bytes: [0x61], text: "YQ" },
    { bytes: [], text: "" },
  ])("encodes $bytes as $text and back", ({ bytes, text }) => {
    expect(base64url(Uint8Array.from(bytes))).toBe(text);
    expect([...fromBase64url(text)!]).toEqual(bytes);
  });

  it.each([
    { token: `x.${base64url(new TextEncoder().encode('{"iss":"é"}'))}.y`, payload: { iss: "é" } },
    { token: "x.bm90IGpzb24.y", payload: null },
    { token: "x.W10.y", payload: null },
    { token: "opaque", payload: null },
    { token: "x.***.y", payload: null },
  ])("reads the JWT payload of $token", ({ token, payload }) => {
    expect(jwtPayload(token)).toEqual(payload);
  });
});
