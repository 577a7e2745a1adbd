// The interface's lint gate (`npm run lint`, run by make test): TypeScript's
// recommended rules, the rules of hooks, no import cycles, the module layers
// (lint/layers.js) and the file-name convention (lint/fileNames.js).

import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { fileNamesPlugin } from "./lint/fileNames.js";
import { layerZones } from "./lint/layers.js";

export default defineConfig(
  { ignores: ["dist/**", "node_modules/**", "src/catalog/locales/**"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx,mjs}"],
    plugins: { "react-hooks": reactHooks, "import-x": importX, penwold: fileNamesPlugin },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs", ".json"] })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
      "import-x/no-restricted-paths": ["error", { zones: layerZones() }],
      "penwold/file-name": "error",
      // A leading underscore marks a parameter or binding kept for its place.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_" }],
      // The text figures and the host console match control characters on purpose.
      "no-control-regex": "off",
    },
  },
  {
    // Build and lint scripts run under Node.
    files: ["**/*.mjs", "lint/**/*.js", "eslint.config.js"],
    languageOptions: { globals: { URL: "readonly", process: "readonly", console: "readonly" } },
  },
);
