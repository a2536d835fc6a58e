import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string): string => fileURLToPath(new URL(path, import.meta.url));

// "test" is both `vite build --mode test` (the test executable's page) and Vitest's own mode.
export default defineConfig(({ mode }) => {
  const testBuild = mode === "test";
  const viduProxyTarget = process.env.CORVALENDIX_VIDU_PROXY_TARGET;
  return {
    root: here("./frontend"),
    // The page is served from the app scheme and loads its bundle relative to itself.
    base: "./",
    publicDir: here("./frontend/public"),
    plugins: [react(), tailwindcss()],
    define: {
      __CORVALENDIX_TEST_BUILD__: JSON.stringify(testBuild),
    },
    build: {
      outDir: here(testBuild ? "./dist-test" : "./dist"),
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
