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
  },
  test: {
    root: here("."),
    environment: "jsdom",
    include: ["frontend/**/*.test.{ts,tsx}"],
    setupFiles: ["frontend/test-setup.ts"],
  },
});
