import { describe, expect, it } from "vitest";
import { settings } from "../config/settings";
import { parsePublishableKey } from "./identity";

describe("publishable keys", () => {
  it("ships a publishable key that names the identity origin", () => {
    const config = settings();
    expect(config.environment).toBe("production");
    expect(parsePublishableKey(config.publishableKey)?.identityOrigin).toBe(__PENWOLD_DEFAULTS__.identityOrigin);
  });

  it.each([
    { key: `pk_live_${btoa("https://id.penwold.test")}`, parsed: { live: true, identityOrigin: "https://id.penwold.test" } },
    { key: `pk_test_${btoa("http://127.0.0.1:5290")}`, parsed: { live: false, identityOrigin: "http://127.0.0.1:5290" } },
    { key: `pk_prod_${btoa("https://id.test")}`, parsed: null },
    { key: `pk_live_${btoa("https://id.test/path")}`, parsed: null },
    { key: `pk_live_${btoa("javascript:alert(1)")}`, parsed: null },
    { key: "pk_live_!!!", parsed: null },
    { key: "", parsed: null },
  ])("reads $key", ({ key, parsed }) => {
    expect(parsePublishableKey(key)).toEqual(parsed);
  });
});
