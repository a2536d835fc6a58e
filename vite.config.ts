import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { BACKGROUND_REMOVAL_FOLDER, BACKGROUND_REMOVAL_RESOURCES } from "./frontend/media/backgroundRemovalPaths";

const here = (path: string): string => fileURLToPath(new URL(path, import.meta.url));

interface ResourceEntry {
  chunks: { hash: string; offsets: [number, number] }[];
  size: number;
  mime: string;
}

/**
 * Copies the background-removal data the page uses (one model, the runtimes without threads) from
 * the data package into `target`, with a resource list naming only those. Throws on a missing or
 * short chunk, so a broken package fails the build instead of the first cut-out.
 */
export function copyBackgroundRemovalData(source: string, target: string, keys: readonly string[]): number {
  const all = JSON.parse(readFileSync(join(source, "resources.json"), "utf8")) as Record<string, ResourceEntry>;
  const picked: Record<string, ResourceEntry> = {};
  let bytes = 0;
  mkdirSync(target, { recursive: true });
  for (const key of keys) {
    const entry = all[key];
    if (!entry) throw new Error(`background-removal data lacks ${key}`);
    for (const chunk of entry.chunks) {
      const from = join(source, chunk.hash);
      const size = statSync(from).size;
      if (size !== chunk.offsets[1] - chunk.offsets[0]) throw new Error(`background-removal chunk ${chunk.hash} has ${size} bytes`);
      copyFileSync(from, join(target, chunk.hash));
      bytes += size;
    }
    picked[key] = entry;
  }
  writeFileSync(join(target, "resources.json"), JSON.stringify(picked));
  return bytes;
}

// The model and runtime files are served from our own origin, so the feature works offline.
function backgroundRemovalData(outDir: string): Plugin {
  const source = here("./node_modules/@imgly/background-removal-data/dist");
  return {
    name: "corvalendix-background-removal-data",
    apply: "build",
    writeBundle() {
      copyBackgroundRemovalData(source, join(outDir, BACKGROUND_REMOVAL_FOLDER), BACKGROUND_REMOVAL_RESOURCES);
    },
  };
}

// "test" is both `vite build --mode test` (the test executable's page) and Vitest's own mode.
export default defineConfig(({ mode }) => {
  const testBuild = mode === "test";
  const outDir = here(testBuild ? "./dist-test" : "./dist");
  const viduProxyTarget = process.env.CORVALENDIX_VIDU_PROXY_TARGET;
  return {
    root: here("./frontend"),
    // The page is served from the app scheme and loads its bundle relative to itself.
    base: "./",
    publicDir: here("./frontend/public"),
    plugins: [react(), tailwindcss(), backgroundRemovalData(outDir)],
    define: {
      __CORVALENDIX_TEST_BUILD__: JSON.stringify(testBuild),
    },
    build: {
      outDir,
      emptyOutDir: true,
    },
    server: {
      port: 5173,
      strictPort: true,
      // A plain browser reaches the Vidu API through this forward, to the relay origin the
      // environment names; the desktop app never uses it.
      proxy: viduProxyTarget
        ? {
            "/api/vidu-proxy": {
              target: viduProxyTarget,
              changeOrigin: true,
              rewrite: (path: string) => path.replace(/^\/api\/vidu-proxy/, ""),
            },
          }
        : undefined,
    },
    test: {
      root: here("."),
      environment: "jsdom",
      include: ["frontend/**/*.test.{ts,tsx}", "e2e/fakes/**/*.test.mjs"],
      globalSetup: ["e2e/fakes/vitest-global-setup.mjs"],
      setupFiles: ["frontend/test-fakes.ts", "frontend/test-setup.ts"],
      // Tests that render the whole frame in jsdom take seconds when every core is busy.
      testTimeout: 20_000,
      // Background work that logs after its file's last test (a download finishing late) must not
      // fail the run as a pending console message at teardown.
      disableConsoleIntercept: true,
    },
  };
});
