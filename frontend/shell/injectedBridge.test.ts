// @vitest-environment node
// The script the desktop shell injects: it defines the bridge only in documents whose URL a
// pattern of the window's grants matches, by the same rule as the backend's check.
import { readFileSync } from "node:fs";
import path from "node:path";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";

const SOURCE = readFileSync(path.resolve(__dirname, "../../backend/shell/bridge.js"), "utf8");

const PATTERNS = [
  "corvalendix://localhost/*",
  "http://localhost/*",
  "http://127.0.0.1:41600/*",
  "https://asset.localhost/*",
  "http://exact.test/only",
  "corvalendix://*",
];

function injectedInto(url: string, patterns: string[] | null = PATTERNS): boolean {
  const script = SOURCE.replace('"@PATTERNS@"', JSON.stringify(patterns)).replace("@TOKEN@", "t");
  const window: Record<string, unknown> = {
    location: new URL(url),
    webkit: { messageHandlers: { corvalendixIpc: { postMessage: () => Promise.resolve("{}") } } },
  };
  runInNewContext(script, { window, JSON, Object, Promise, console });
  return window.__CORVALENDIX__ !== undefined;
}

describe("where the injected bridge defines itself", () => {
  it.each<[string, boolean]>([
    ["corvalendix://localhost/index.html", true],
    ["corvalendix://other/x", true],
    ["http://localhost/", true],
    ["http://localhost:80/a", true],
    ["http://LOCALHOST/a", true],
    ["http://localhost:8080/", false],
    ["https://localhost/", false],
    ["http://127.0.0.1:41600/page", true],
    ["http://127.0.0.1/", false],
    ["http://127.0.0.1:41601/", false],
    ["https://asset.localhost/a.png", true],
    ["https://asset.localhost:8443/a.png", false],
    ["http://exact.test/only", true],
    ["http://exact.test/only/more", false],
    ["http://localhost@example.com/", false],
    ["https://example.com/", false],
    ["about:blank", false],
    ["data:text/html,<p>x", false],
  ])("%s: %s", (url, expected) => {
    expect(injectedInto(url)).toBe(expected);
  });

  it("defines itself everywhere when the shell has no grants to go by, and nowhere with none", () => {
    expect(injectedInto("https://example.com/", null)).toBe(true);
    expect(injectedInto("corvalendix://localhost/index.html", [])).toBe(false);
  });
});
