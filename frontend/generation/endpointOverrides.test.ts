import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeScope } from "../test-fakes";
import { overrideFor, TEST_ENDPOINTS_KEY } from "./endpointOverrides";

const base = `${fakeScope.origin}/s/${fakeScope.id}`;

describe("overrideFor in a test build", () => {
  it.each([
    ["DEFAULT_BASE_URL", "https://relay.invalid", `${base}/relay`],
    ["MJ_BASE_URL", "https://mj.invalid/mj/", `${base}/mj/mj`],
    ["GEMINI_API_BASE_URL", "https://generativelanguage.googleapis.com/v1beta", `${base}/generativelanguage.googleapis.com/v1beta`],
    ["BUILTIN_PROXY_URL", "http://127.0.0.1:41600/proxy", `${base}/builtin-proxy/proxy`],
    // Not overridden: the native API proxy reaches the fake through its own variable.
    ["DASHSCOPE_PROXY_URL", "http://127.0.0.1:9527/dashscope", "http://127.0.0.1:9527/dashscope"],
  ])("points %s at the file's scope, keeping the real path", (name, real, expected) => {
    expect(overrideFor(name, real)).toBe(expected);
  });

  afterEach(() => {
    localStorage.clear();
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([
    ["an object", JSON.stringify({ DEFAULT_BASE_URL: "http://127.0.0.1:1/s/9/relay", MJ_BASE_URL: 5 }), "http://127.0.0.1:1/s/9/relay/v1", false],
    ["not JSON", "{", "https://relay.invalid/v1", true],
    ["a list", "[1]", "https://relay.invalid/v1", true],
  ])("without a Vitest scope reads the stored endpoints once at load: %s", async (_case, stored, expected, complains) => {
    vi.stubGlobal("__corvalendixFakeScope", undefined);
    localStorage.setItem(TEST_ENDPOINTS_KEY, stored);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fresh = await import("./endpointOverrides");
    expect(fresh.overrideFor("DEFAULT_BASE_URL", "https://relay.invalid/v1")).toBe(expected);
    // A value that is not text is dropped, not used.
    expect(fresh.overrideFor("MJ_BASE_URL", "https://mj.invalid")).toBe("https://mj.invalid");
    expect(error.mock.calls.length > 0).toBe(complains);
    error.mockRestore();
  });
});

describe("the test fetch", () => {
  it("refuses every address off loopback, loudly", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(fetch("https://api.example.com/v1/models")).rejects.toThrow(/refused: tests never leave loopback/);
    await expect(fetch(new Request("http://10.0.0.1/"))).rejects.toThrow(/refused/);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
    expect((await fetch(`${base}/relay/health`)).status).toBe(200);
  });
});
