/// <reference types="vite/client" />

// Shipped defaults (config/defaults.json), fixed at build time.
declare const __PENWOLD_DEFAULTS__: {
  environment: string;
  serviceOrigin: string;
  stagingServiceOrigin: string;
  identityOrigin: string;
  identityDevOrigin: string;
  productSiteOrigin: string;
  avatarImageOrigins: string[];
  coverMakerLinks: { canva: string; reedsy: string };
  oauthClientIds: { production: string; staging: string; web: string };
  publishableKeys: { production: string; staging: string };
  servicePort: number;
};
