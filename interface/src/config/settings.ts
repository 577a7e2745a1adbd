// The page's settings. They come from the shipped defaults (config/defaults.json),
// fixed at build time; one build targets one environment.

export type Environment = "production" | "staging";

export interface Settings {
  /** The environment this build targets; it names the keychain account. */
  environment: Environment;
  /** The service's API origin (inside the host the base of every request). */
  serviceOrigin: string;
  /** The desktop OAuth client of this environment, or "" when the build has none. */
  oauthClientId: string;
  /** The OAuth client of the web version (the page on the service's own origin). */
  webClientId: string;
  /** The identity provider's publishable key of this environment. */
  publishableKey: string;
  /** The identity provider's account origin: the account page is this followed by `/user`. */
  identityAccountOrigin: string;
  /** The product site: the terms and privacy pages. */
  productSiteOrigin: string;
}

type Defaults = typeof __PENWOLD_DEFAULTS__;

/** Any environment name other than `production` counts as `staging`. */
export function environmentNamed(name: unknown): Environment {
  return name === "production" ? "production" : "staging";
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

function withoutTrailingSlash(origin: string): string {
  return origin.replace(/\/+$/, "");
}

/** Reads the settings of one environment out of a defaults object. */
export function settingsFrom(defaults: Partial<Defaults>): Settings {
  const environment = environmentNamed(defaults.environment);
  const clientIds = defaults.oauthClientIds ?? ({} as Partial<Defaults["oauthClientIds"]>);
  const keys = defaults.publishableKeys ?? ({} as Partial<Defaults["publishableKeys"]>);
  return {
    environment,
    serviceOrigin: withoutTrailingSlash(text(defaults.serviceOrigin)),
    oauthClientId: text(clientIds[environment]),
    webClientId: text(clientIds.web),
    publishableKey: text(keys[environment]),
    identityAccountOrigin: withoutTrailingSlash(
      text(environment === "production" ? defaults.identityOrigin : defaults.identityDevOrigin),
    ),
    productSiteOrigin: withoutTrailingSlash(text(defaults.productSiteOrigin)),
  };
}

const shipped: Settings = settingsFrom(
  typeof __PENWOLD_DEFAULTS__ === "undefined" ? {} : __PENWOLD_DEFAULTS__,
);

/** The settings of this build. */
export function settings(): Settings {
  return shipped;
}
