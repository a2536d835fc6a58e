import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, ENDPOINT_FAMILIES, type EndpointName, type Family, type FakeScope } from "../../e2e/fakes/providers.mjs";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { fakeScope } from "../test-fakes";
import type { ModelConfig } from "./catalog";
import { testModelConnection } from "./useApiTest";

// A fresh scope per test, so one test's scripted statuses never answer the next; models point
// their base URL at one of its families.
let scope: FakeScope;

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(async () => {
  removeFakeShell();
  vi.restoreAllMocks();
  await scope.remove();
});

const model = (id: string, key = "", base: EndpointName = "DEFAULT_BASE_URL"): ModelConfig => ({
  id, provider: id, modelName: id, type: "Video", key, url: `${scope.endpoints[base]}/`,
});
const answerStatuses = (base: EndpointName, statuses: Record<string, number>) =>
  Promise.all(Object.entries(statuses).map(([path, status]) =>
    scope.script({ family: ENDPOINT_FAMILIES[base] as Family, method: "GET", path, answers: [{ status, json: { detail: "x" } }] })));
const seen = async () => (await scope.requests()).map((r) => ({ path: r.path, auth: r.headers.authorization, goog: r.headers["x-goog-api-key"] }));
const DASH = "/api/v1/services/aigc/text-generation/qwen-turbo";

describe("connection test verdicts", () => {
  it.each([
    ["DashScope 404 is connected", "z-image-official", "dashscope", { [DASH]: 404 }, "success", [DASH]],
    ["DashScope 401 is not", "wan-2.6-official", "dashscope", { [DASH]: 401 }, "error", [DASH]],
    ["DashScope 500 is not", "wan-2.6-image-official", "dashscope", { [DASH]: 500 }, "error", [DASH]],
    ["Seedance: /health 404 then 401 is reachable", "seedance-1-0-pro", "SEEDANCE2_RELAY_URL", { "/health": 404, "/v1/models": 401 }, "success", ["/health", "/v1/models"]],
    ["Seedream: nothing reachable", "seedream-4.5", "ARK_PROXY_URL", { "/health": 404, "/v1/models": 404, "/": 500 }, "error", ["/health", "/v1/models", "/"]],
    ["a relay model needs 2xx", "gpt-4o", "DEFAULT_BASE_URL", { "/v1/models": 401 }, "error", ["/v1/models"]],
    ["Veo official goes to /v1/models", "veo-3.1-official", "DEFAULT_BASE_URL", {}, "success", ["/v1/models"]],
  ] as const)("%s", async (_name, id, base, statuses, verdict, paths) => {
    await answerStatuses(base, statuses);
    expect(await testModelConnection(model(id, "", base), "sk-global")).toBe(verdict);
    const hits = await seen();
    expect(hits.map((s) => s.path)).toEqual(paths);
    const withKey = hits.filter((s) => s.path !== "/");
    expect(withKey.every((s) => s.auth === "Bearer sk-global")).toBe(true);
    expect(hits.find((s) => s.path === "/")?.auth).toBeUndefined();
  });

  it("tests Gemini official models with x-goog-api-key and no Bearer header", async () => {
    expect(await testModelConnection(model("gemini-3-pro-image-official", "AIza-own", "GEMINI_API_BASE_URL"), "sk-global")).toBe("success");
    expect(await seen()).toEqual([{ path: "/v1beta/models", auth: undefined, goog: "AIza-own" }]);
  });

  it("turns red without a request when there is no key, and logs no key", async () => {
    expect(await testModelConnection(model("gpt-4o"), "")).toBe("error");
    expect(await seen()).toEqual([]);
    await answerStatuses("DEFAULT_BASE_URL", { "/v1/models": 500 });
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
    expect(await testModelConnection(model("seedance-2.0", "k", "SEEDANCE2_RELAY_URL"), "")).toBe("success");
    const base = scope.endpoints.SEEDANCE2_RELAY_URL;
    expect(fake.calls.map((c) => c.args)).toEqual([
      { args: { url: `${base}/health`, method: "GET", headers: { Authorization: "Bearer k" }, timeoutSecs: 45 } },
      { args: { url: `${base}/v1/models`, method: "GET", headers: { Authorization: "Bearer k" }, timeoutSecs: 45 } },
    ]);
    expect(await seen()).toEqual([]);
  });

  it("answers error for a dropped connection", async () => {
    await scope.script({ family: "relay", method: "GET", path: "/v1/models", answers: [{ reset: true }] });
    expect(await testModelConnection(model("gpt-4o", "k"), "")).toBe("error");
    expect(vi.mocked(console.log)).toHaveBeenCalledWith("[API Test] gpt-4o 请求失败:", expect.stringContaining("fetch failed"));
  });
});
