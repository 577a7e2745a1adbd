import { defineConfig } from "@lingui/cli";

export default defineConfig({
  sourceLocale: "en",
  locales: ["en"],
  catalogs: [
    {
      path: "<rootDir>/src/catalog/locales/{locale}/messages",
      include: ["src"],
    },
  ],
  format: "po",
});
