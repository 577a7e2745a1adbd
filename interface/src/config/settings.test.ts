import { describe, expect, it } from "vitest";
import { environmentNamed, settingsFrom } from "./settings";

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
});
