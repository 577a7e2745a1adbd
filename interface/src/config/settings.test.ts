import { describe, expect, it } from "vitest";
import { parsePublishableKey } from "../session/identity";
import { environmentNamed, settings, settingsFrom } from "./settings";

describe("settings", () => {
  it.each([
    ["production", "production"],
    ["staging", "staging"],
    ["Production", "staging"],
    ["", "staging"],
    [undefined, "staging"],
  ])("reads the environment %j as %s", (name, environment) => {
    expect(environmentNamed(name)).toBe(environment);
  });

  it("picks the environment's client id, key and identity origin", () => {
    const defaults = {
      environment: "staging",
      serviceOrigin: "https://api.test/",
      oauthClientIds: { production: "P".repeat(16), staging: "S".repeat(16), web: "W".repeat(16) },
      publishableKeys: { production: "pk_live_x", staging: "pk_test_y" },
      identityOrigin: "https://id.test",
      identityDevOrigin: "https://id-dev.test",
      productSiteOrigin: "https://penwold.test",
    };
    expect(settingsFrom(defaults)).toEqual({
      environment: "staging",
      serviceOrigin: "https://api.test",
      oauthClientId: "S".repeat(16),
      webClientId: "W".repeat(16),
      publishableKey: "pk_test_y",
      identityAccountOrigin: "https://id-dev.test",
      productSiteOrigin: "https://penwold.test",
    });
    expect(settingsFrom({}).oauthClientId).toBe("");
  });

  it("ships a publishable key that names the identity origin", () => {
    const config = settings();
    expect(config.environment).toBe("production");
    expect(parsePublishableKey(config.publishableKey)?.identityOrigin).toBe(__PENWOLD_DEFAULTS__.identityOrigin);
  });
});

describe("publishable keys", () => {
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
