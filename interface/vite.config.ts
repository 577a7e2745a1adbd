import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import babel from "@rolldown/plugin-babel";
import { lingui } from "@lingui/vite-plugin";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The shipped defaults shared with the host and the service.
const defaultsPath = fileURLToPath(new URL("../config/defaults.json", import.meta.url));
const defaults = JSON.parse(readFileSync(defaultsPath, "utf8")) as Record<string, unknown>;

export default defineConfig({
  plugins: [
    // The macro runs before the React transform so that message ids are Lingui's generated ids.
    babel({ plugins: ["@lingui/babel-plugin-lingui-macro"] }),
    react(),
    lingui(),
  ],
  define: {
    __PENWOLD_DEFAULTS__: JSON.stringify(defaults),
  },
  server: { port: 5273, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    // Scripts must come from 'self' under the page content policy: no inline module preload polyfill.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "lint/**/*.test.js"],
    restoreMocks: true,
    // A loaded two-core machine runs the editor's heavier cases well past vitest's 5 s default.
    testTimeout: 30000,
  },
});
