import { describe, expect, it } from "vitest";
import { pollRequest, type PollTarget } from "./pollUrls";

const B = "https://relay.test/";
const G = "https://generativelanguage.googleapis.com";
const target = (currentModel: string, isVideoGeneration: boolean, extra: Partial<PollTarget> = {}): PollTarget => ({
  currentModel, baseUrl: B, apiKey: "k", isVideoGeneration, isMidjourney: false, nodeType: isVideoGeneration ? "gen-video" : "gen-image", ...extra,
});
const bearer = { Authorization: "Bearer k" };

describe("the status request of each family", () => {
  it.each<[string, PollTarget, string, Record<string, string>]>([
    ["Midjourney, default mode, id encoded", target("mj-imagine", false, { isMidjourney: true }), "https://relay.test/fast/mj/task/a%2Fb/fetch", bearer],
    ["Midjourney, the node's mode", target("mj-imagine", false, { isMidjourney: true, mjMode: "relax" }), "https://relay.test/relax/mj/task/a%2Fb/fetch", bearer],
    ["motion control by node type", target("kling-v2-6", true, { nodeType: "motion-control" }), "https://relay.test/kling/v1/videos/motion-control/a%2Fb", bearer],
    ["Kling O1", target("kling-o1-video", true), "https://relay.test/kling/v1/videos/omni-video/a%2Fb", bearer],
    ["Kling v3", target("kling-v3", true), "https://relay.test/kling/v1/videos/text2video/a%2Fb", bearer],
    ["Veo relay", target("veo3.1-fast", true), "https://relay.test/v2/videos/generations/a%2Fb", bearer],
    ["Grok video", target("grok-video-3", true), "https://relay.test/v2/videos/generations/a%2Fb", bearer],
    ["Seedance", target("seedance-1.5-pro", true), "https://relay.test/api/v3/contents/generations/tasks/a%2Fb", bearer],
    ["Wan 2.6 official", target("wan-2.6-official", true), "https://relay.test/api/v1/tasks/a%2Fb", bearer],
    ["Wan 2.6 relay", target("wan-2.6", true), "https://relay.test/v2/videos/generations/a%2Fb", bearer],
    ["Hailuo", target("hailuo-2.3", true), "https://relay.test/minimax/v1/query/video_generation?task_id=a%2Fb", bearer],
    ["Vidu speaks with Token", target("vidu-q2", true), "https://relay.test/vidu/v2/tasks/a%2Fb/creations", { Authorization: "Token k" }],
    ["Jimeng video", target("jimeng-video-3.0", true), "https://relay.test/v1/tasks/a%2Fb", bearer],
    ["Sora on a relay", target("sora-2", true), "https://relay.test/v2/videos/generations/a%2Fb", bearer],
    ["Sora on OpenAI", target("sora-2", true, { baseUrl: "https://api.openai.com/v1" }), "https://api.openai.com/v1/videos/a%2Fb", bearer],
    ["other video", target("some-video", true), "https://relay.test/v1/videos/a%2Fb", bearer],
    ["Grok image", target("grok-4.2-image", false), "https://relay.test/v1/tasks/a%2Fb", bearer],
    ["Wan 2.6 image official", target("wan-2.6-image-official", false), "https://relay.test/api/v1/tasks/a%2Fb", bearer],
    ["other image, id encoded", target("nano-banana", false), "https://relay.test/v1/images/tasks/a%2Fb", bearer],
  ])("%s", (_name, t, url, headers) => {
    expect(pollRequest(t, "a/b")).toEqual({ url, init: { method: "GET", headers } });
  });

  it("Veo official: the operation's path segments encoded, the Google key only on Google's host", () => {
    expect(pollRequest(target("veo-3.1-official", true, { baseUrl: `${G}/` }), "/models/veo/operations/op 1")).toEqual({
      url: `${G}/v1beta/models/veo/operations/op%201`, init: { method: "GET", headers: { "x-goog-api-key": "k" } },
    });
    expect(pollRequest(target("veo-3.1-official", true), "operations/op").init.headers).toEqual(bearer);
  });

  it("Grsai: a POST of the id as JSON", () => {
    expect(pollRequest(target("grsai-nano-banana-pro", false), "g 1")).toEqual({
      url: "https://relay.test/v1/draw/result",
      init: { method: "POST", headers: { ...bearer, "Content-Type": "application/json" }, body: JSON.stringify({ id: "g 1" }) },
    });
  });
});
