import { describe, expect, it } from "vitest";
import { environmentNamed, servedFrom, settingsFrom } from "./settings";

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
      coverMakerLinks: { canva: " https://canva.test/covers ", reedsy: "https://reedsy.test/covers" },
    };
    expect(settingsFrom(defaults)).toEqual({
      environment: "staging",
      serviceOrigin: "https://api.test",
      oauthClientId: "S".repeat(16),
      webClientId: "W".repeat(16),
      publishableKey: "pk_test_y",
      identityAccountOrigin: "https://id-dev.test",
      productSiteOrigin: "https://penwold.test",
      coverMakerLinks: { canva: "https://canva.test/covers", reedsy: "https://reedsy.test/covers" },
    });
    expect(settingsFrom({}).oauthClientId).toBe("");
  });
});

describe("the web page's origins", () => {
  const shipped = settingsFrom({
    environment: "production",
    serviceOrigin: "http://127.0.0.1:5290",
    identityOrigin: "http://127.0.0.1:5290",
    identityDevOrigin: "http://localhost:5290",
    productSiteOrigin: "http://127.0.0.1:5290",
  });
  const page = "https://write.example";

  it.each([
    { name: "the shipped defaults", config: shipped, identity: page, site: page },
    { name: "a loopback alias of the service", config: { ...shipped, identityAccountOrigin: "http://localhost:5290" }, identity: page, site: page },
    { name: "nothing configured", config: { ...shipped, identityAccountOrigin: "", productSiteOrigin: "" }, identity: page, site: page },
    {
      name: "origins configured elsewhere",
      config: { ...shipped, identityAccountOrigin: "https://id.example", productSiteOrigin: "https://penwold.example" },
      identity: "https://id.example",
      site: "https://penwold.example",
    },
    { name: "another port of loopback", config: { ...shipped, productSiteOrigin: "http://127.0.0.1:8080" }, identity: page, site: "http://127.0.0.1:8080" },
  ])("with $name", ({ config, identity, site }) => {
    const served = servedFrom(config, page);
    expect([served.identityAccountOrigin, served.productSiteOrigin]).toEqual([identity, site]);
    expect(served.serviceOrigin).toBe(config.serviceOrigin);
  });
});
