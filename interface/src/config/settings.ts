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
  /** The free cover makers the EPUB dialog points to. */
  coverMakerLinks: { canva: string; reedsy: string };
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
    coverMakerLinks: { canva: text(defaults.coverMakerLinks?.canva), reedsy: text(defaults.coverMakerLinks?.reedsy) },
  };
}

const LOOPBACK_NAMES = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** True when `origin` is the service's origin, or a loopback name of it on the same port. */
function namesTheService(origin: string, serviceOrigin: string): boolean {
  if (origin === serviceOrigin) return true;
  try {
    const a = new URL(origin);
    const b = new URL(serviceOrigin);
    return a.protocol === b.protocol && a.port === b.port && LOOPBACK_NAMES.has(a.hostname) && LOOPBACK_NAMES.has(b.hostname);
  } catch {
    return false;
  }
}

/**
 * The settings of the web page, served by the service at `pageOrigin`: the
 * service is the page's own origin there, so an origin that names the
 * configured service (the shipped default) becomes the page's origin. An
 * origin configured elsewhere stays.
 */
export function servedFrom(config: Settings, pageOrigin: string): Settings {
  const own = (origin: string) => (origin === "" || namesTheService(origin, config.serviceOrigin) ? pageOrigin : origin);
  return {
    ...config,
    identityAccountOrigin: own(config.identityAccountOrigin),
    productSiteOrigin: own(config.productSiteOrigin),
  };
}

let current: Settings = settingsFrom(typeof __PENWOLD_DEFAULTS__ === "undefined" ? {} : __PENWOLD_DEFAULTS__);

/** The settings of this build (in the web page, after `adoptPageOrigin`). */
export function settings(): Settings {
  return current;
}

/** In the web page: the page's origin stands for the service's own (see `servedFrom`). */
export function adoptPageOrigin(pageOrigin: string): void {
  current = servedFrom(current, pageOrigin);
}
