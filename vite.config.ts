import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string): string => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  root: here("./frontend"),
  // The page is served from the app scheme and loads its bundle relative to itself.
  base: "./",
  publicDir: here("./frontend/public"),
  plugins: [react(), tailwindcss()],
  build: {
    outDir: here("./dist"),
    emptyOutDir: true,
  },
  server: {
    port: 5173,
    strictPort: true,
    // In a plain browser the page reaches the Vidu API through this forward; the desktop app never uses it.
    proxy: {
      "/api/vidu-proxy": {
        target: process.env.CORVALENDIX_VIDU_PROXY_TARGET ?? "https://relay.corvalendix.net",
        changeOrigin: true,
        rewrite: (path: string) => path.replace(/^\/api\/vidu-proxy/, ""),
      },
    },
  },
  test: {
    root: here("."),
    environment: "jsdom",
    include: ["frontend/**/*.test.{ts,tsx}"],
    setupFiles: ["frontend/test-setup.ts"],
  },
});
