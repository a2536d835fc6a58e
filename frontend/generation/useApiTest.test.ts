import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import type { ModelConfig } from "./catalog";
import { testModelConnection } from "./useApiTest";

// A provider stand-in on loopback: each path answers the status the test scripts.
let server: Server;
let base = "";
let statuses: Record<string, number> = {};
let seen: Array<{ path: string; auth?: string; goog?: string }> = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    seen.push({ path: req.url ?? "", auth: req.headers.authorization, goog: req.headers["x-goog-api-key"] as string | undefined });
    res.writeHead(statuses[req.url ?? ""] ?? 200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" }).end('{"detail":"x"}');
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));
beforeEach(() => {
  statuses = {};
  seen = [];
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const model = (id: string, key = ""): ModelConfig => ({ id, provider: id, modelName: id, type: "Video", key, url: `${base}/` });
const DASH = "/api/v1/services/aigc/text-generation/qwen-turbo";

describe("connection test verdicts", () => {
  it.each([
    ["DashScope 404 is connected", "z-image-official", { [DASH]: 404 }, "success", [DASH]],
    ["DashScope 401 is not", "wan-2.6-official", { [DASH]: 401 }, "error", [DASH]],
    ["DashScope 500 is not", "wan-2.6-image-official", { [DASH]: 500 }, "error", [DASH]],
    ["Seedance: /health 404 then 401 is reachable", "seedance-1-0-pro", { "/health": 404, "/v1/models": 401 }, "success", ["/health", "/v1/models"]],
    ["Seedream: nothing reachable", "seedream-4.5", { "/health": 404, "/v1/models": 404, "/": 500 }, "error", ["/health", "/v1/models", "/"]],
    ["a relay model needs 2xx", "gpt-4o", { "/v1/models": 401 }, "error", ["/v1/models"]],
    ["Veo official goes to /v1/models", "veo-3.1-official", {}, "success", ["/v1/models"]],
  ])("%s", async (_name, id, script, verdict, paths) => {
    statuses = script;
    expect(await testModelConnection(model(id), "sk-global")).toBe(verdict);
    expect(seen.map((s) => s.path)).toEqual(paths);
    const withKey = seen.filter((s) => s.path !== "/");
    expect(withKey.every((s) => s.auth === "Bearer sk-global")).toBe(true);
    expect(seen.find((s) => s.path === "/")?.auth).toBeUndefined();
  });

  it("tests Gemini official models with x-goog-api-key and no Bearer header", async () => {
    expect(await testModelConnection(model("gemini-3-pro-image-official", "AIza-own"), "sk-global")).toBe("success");
    expect(seen).toEqual([{ path: "/v1beta/models", auth: undefined, goog: "AIza-own" }]);
  });

  it("turns red without a request when there is no key, and logs no key", async () => {
    expect(await testModelConnection(model("gpt-4o"), "")).toBe("error");
    expect(seen).toEqual([]);
    statuses = { "/v1/models": 500 };
    await testModelConnection(model("gpt-4o", "sk-secret"), "");
    const logged = vi.mocked(console.log).mock.calls.flat().map(String).join("\n");
    expect(logged).toContain("[API Test] gpt-4o 缺少 API Key");
    expect(logged).not.toContain("sk-secret");
  });

  it("probes Seedance through proxy_fetch_raw in the desktop", async () => {
    const fake = installFakeShell((_cmd, args) => {
      const url = (args as { args: { url: string } }).args.url;
      return { status: url.endsWith("/health") ? 404 : 403, body: "" };
    });
    expect(await testModelConnection(model("seedance-2.0", "k"), "")).toBe("success");
    expect(fake.calls.map((c) => c.args)).toEqual([
      { args: { url: `${base}/health`, method: "GET", headers: { Authorization: "Bearer k" }, timeoutSecs: 45 } },
      { args: { url: `${base}/v1/models`, method: "GET", headers: { Authorization: "Bearer k" }, timeoutSecs: 45 } },
    ]);
  });

  it("answers error for a network failure", async () => {
    const closed = { ...model("gpt-4o", "k"), url: "http://127.0.0.1:9" };
    expect(await testModelConnection(closed, "")).toBe("error");
  });
});
