// Lint for the interface, the end-to-end suites, the benchmarks and the helper scripts.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "dist-test/", "build/", "build-*/", "node_modules/", "e2e/.out/", "bench/.out/"] },
  {
    files: ["frontend/**/*.{ts,tsx}", "e2e/**/*.{js,mjs,ts}", "bench/**/*.{js,mjs}", "scripts/*.mjs", "vite.config.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // A leading underscore marks a name kept on purpose: a rest-destructured field dropped, an unused parameter of a fixed signature.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_", ignoreRestSiblings: true }],
      // A props record may extend one other type before it gains members of its own.
      "@typescript-eslint/no-empty-object-type": ["error", { allowInterfaces: "with-single-extends" }],
    },
  },
  {
    files: ["frontend/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    // The classic hook rules only: the compiler-era rule set asks for a rewrite we do not need.
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // Tests and their fixtures also run under Node.
    files: ["frontend/**/*.test.{ts,tsx}", "frontend/**/test-*.ts", "frontend/test-setup.ts"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ["e2e/**", "bench/**", "scripts/*.mjs", "vite.config.ts"],
    // The suites and benchmarks drive a page, so browser names appear inside evaluated functions.
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
