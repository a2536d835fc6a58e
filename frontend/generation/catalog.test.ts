import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { DEFAULT_MODEL_CONFIGS, ENDPOINT_PRESETS, SEEDANCE_API_CONFIGS } from "./catalog";
import * as scoped from "./endpoints";
import {
  getDefaultDurationForModel, getDurationsForModel, getRatioOptions, getResolutionOptions, getSeedanceTaskPath, isGrokVideoModel, isSeedanceI2vModel,
  isVeoModel, isWan26Model, supportsStartEndFrames,
} from "./modelFamilies";
import { loadRealEndpoints } from "./test-realEndpoints";

const secs = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `${from + i}s`);

describe("catalog", () => {
  it("holds 87 entries in type order with unique ids and empty keys, plus four Seedance API entries", () => {
    const ids = [...DEFAULT_MODEL_CONFIGS, ...SEEDANCE_API_CONFIGS].map((c) => c.id);
    expect(new Set(ids).size).toBe(91);
    const counts = DEFAULT_MODEL_CONFIGS.reduce<Record<string, number>>((acc, c) => ({ ...acc, [c.type]: (acc[c.type] ?? 0) + 1 }), {});
    expect(counts).toEqual({ Chat: 20, Image: 27, Video: 34, Music: 6 });
    expect(DEFAULT_MODEL_CONFIGS.every((c) => c.key === "" && !c.url.endsWith("/"))).toBe(true);
    expect(ENDPOINT_PRESETS.map((p) => p.id)).toEqual(["comfly", "t8star", "midjourney", "custom"]);
  });

  it("keeps remote addresses on https and the hosts the native side recognises", async () => {
    const endpoints = await loadRealEndpoints();
    // The copy under test must be the shipped one, not this file's scope.
    expect(endpoints.DEFAULT_BASE_URL).not.toBe(scoped.DEFAULT_BASE_URL);
    const remote = [endpoints.DEFAULT_BASE_URL, endpoints.BACKUP_BASE_URL, endpoints.MJ_BASE_URL, endpoints.GRSAI_BASE_URL, endpoints.SEEDANCE2_RELAY_URL,
      endpoints.GEMINI_API_BASE_URL, endpoints.DEFAULT_MODERATION_URL];
    for (const url of remote) expect(new URL(url).protocol).toBe("https:");
    expect(new URL(endpoints.DEFAULT_MODERATION_URL).pathname).toBe("/api/moderation/image");
    const outgoing = readFileSync("backend/net/outgoing_request.hpp", "utf8");
    const quoted = (name: string, text: string) => new RegExp(`${name}\\s*=\\s*"([^"]+)"`).exec(text)?.[1];
    expect(quoted("kGeminiApiHost", outgoing)).toBe(endpoints.GEMINI_API_HOST);
    expect(new URL(endpoints.GEMINI_API_BASE_URL).host).toBe(endpoints.GEMINI_API_HOST);
    const relayHost = new URL(endpoints.SEEDANCE2_RELAY_URL).host;
    expect(relayHost).toContain(quoted("kSeedanceRelayDomain", outgoing));
    expect(relayHost).toContain(quoted("kSeedanceRelayHostLabel", outgoing));
    const dashscope = quoted("kDefaultDashScopeBaseUrl", readFileSync("backend/net/dashscope.hpp", "utf8"));
    expect(new URL(dashscope ?? "").host).toBe(endpoints.DASHSCOPE_API_HOST);
  });
});

describe("family rules", () => {
  it.each([
    [getResolutionOptions("vidu-2.0", "8s"), ["720p"]],
    [getResolutionOptions("vidu-2.0", "4s"), ["360p", "720p", "1080p"]],
    [getResolutionOptions("vidu-q2"), ["540p", "720p", "1080p"]],
    [getResolutionOptions("google-veo3"), ["720P", "1080P", "4K"]],
    [getResolutionOptions("grok-4.1-image"), []],
    [getResolutionOptions("grok-3"), ["1080P", "720P"]],
    [getResolutionOptions("gpt-4o-image"), []],
    [getResolutionOptions(""), ["Auto", "1K", "2K", "4K"]],
    [getResolutionOptions("unknown"), ["Auto", "1K", "2K", "4K"]],
    [getDurationsForModel("hailuo-2.3", "1080P"), ["6s"]],
    [getDurationsForModel("hailuo-2.3", "768P"), ["6s", "10s"]],
    [getDurationsForModel("seedance-1-0-pro-api"), ["5s", "10s"]],
    [getDurationsForModel("seedance-1.5-pro-api"), secs(4, 12)],
    [getDurationsForModel("vidu-q3-pro"), secs(1, 16)],
    [getDurationsForModel("sora-2-pro"), ["10s", "15s", "25s"]],
    [getDurationsForModel("my-sora-2-pro"), ["15s", "25s"]],
    [getDurationsForModel(undefined), ["5s", "10s", "15s"]],
    [getRatioOptions("grok-4.2-image"), ["Auto", "1:1", "16:9", "9:16", "3:2", "2:3"]],
    [getRatioOptions("grok-3"), ["3:2", "2:3", "1:1"]],
    [getRatioOptions("unknown").length, 9],
  ] as const)("case %#", (got, want) => expect(got).toEqual(want));

  it.each([
    [isSeedanceI2vModel, "seedance-1-0-pro-fast", false],
    [isSeedanceI2vModel, "seedance-1-0-pro-api", true],
    [supportsStartEndFrames, "seedance-1-0-pro-fast", false],
    [supportsStartEndFrames, "seedance-1-0-pro-api", true],
    [supportsStartEndFrames, "vidu-q3-pro", false],
    [supportsStartEndFrames, "veo-3.1-official", true],
    [isGrokVideoModel, "grok-4.1-image", true],
    [isVeoModel, "", false],
    [isWan26Model, "x-wan2.6-y", true],
  ] as const)("%o(%s) is %s", (test, id, want) => expect(test(id)).toBe(want));

  it("chooses the Seedance task path and the default duration", () => {
    expect(getSeedanceTaskPath("seedance-2.0")).toBe("/zhonglian/api/v1/proxy/ark/contents/generations/tasks");
    expect(getSeedanceTaskPath("seedance-1-0-pro-api")).toBe("/seedance/v3/contents/generations/tasks");
    expect(getSeedanceTaskPath("seedance-1-0-pro")).toBe("/api/v3/contents/generations/tasks");
    expect(getDefaultDurationForModel("unknown")).toBe("5s");
    expect(getDefaultDurationForModel("kling-o1")).toBe("3s");
  });
});
