import { describe, expect, it } from "vitest";
import { createScope, storyboardVideoScripts, type ShotVideoKind } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import { fakeScope } from "../../test-fakes";
import {
  SHOT_FAMILIES, localTaskId, readPollAnswer, readingOf, shotFamilyOf, shotModelEntry, shotPrompt, shotReferences, shotRequest, shotTarget, shouldWriteProgress,
  submittedTaskId, type ShotFamily,
} from "./shotVideo";
import type { StoryboardShot } from "./shots";

const BASE = "https://relay.test";
const JPEG = "data:image/jpeg;base64,AAAA";
const entry = (id: string, over: Partial<ModelConfig> = {}): ModelConfig => ({ id, provider: "P", modelName: "", type: "Video", key: "sk", url: BASE, ...over });

function build(modelId: string, shot: Partial<StoryboardShot>, base = BASE) {
  const full: StoryboardShot = { id: "s", prompt: "a cat", ...shot };
  const target = shotTarget(entry(modelId, { url: base }), "")!;
  const { refs, frameMode } = shotReferences(full);
  const req = shotRequest(full, target, refs, frameMode);
  const family = shotFamilyOf(req);
  return { family: family.name, url: family.submitUrl(req), body: family.body(req), poll: family.pollUrl(req.baseUrl, modelId, "t/1") };
}
const value = (b: ReturnType<typeof build>) => (b.body.kind === "json" ? b.body.value : b.body.fields);

describe("shot request bodies", () => {
  it.each<[string, string, Partial<StoryboardShot>, Record<string, unknown>]>([
    ["Seedance 15s and 4K", "seedance-1.5-pro", { duration: "15s", resolution: "4K" }, { duration: 12, resolution: "720p", ratio: "16:9", watermark: false }],
    ["Seedance 2s at 1080P", "seedance-1.5-pro", { duration: "2s", resolution: "1080P" }, { duration: 4, resolution: "1080p" }],
    ["Veo 4:3", "veo3.1", { ratio: "4:3", resolution: "720P" }, { aspect_ratio: "16:9", model: "veo3.1-components" }],
    ["Veo 2:3 at 1080P", "veo3.1-pro", { ratio: "2:3" }, { aspect_ratio: "9:16", enable_upsample: true, model: "veo3.1-pro" }],
    ["Grok with two refs and a blank prompt", "grok-video", { prompt: " ", enableFrames: true, startFrame: JPEG, endFrame: JPEG }, { prompt: "@img1 @img2 ", images: [JPEG, JPEG] }],
    ["Grok without refs or prompt", "grok-video", { prompt: "", ratio: "Auto", resolution: "Auto" }, { prompt: "生成视频", ratio: "3:2", resolution: "1080P" }],
    ["Hailuo frames at 720P", "hailuo-02", { enableFrames: true, startFrame: "a", endFrame: "b", resolution: "720P" }, { resolution: "768P", first_frame_image: "a", last_frame_image: "b" }],
    ["Kling O1 base video segment", "kling-o1", { klingVideoUrl: "https://v", klingVideoSegment: { startTime: 2.4, endTime: 7.9 } }, { duration: "6", model_name: "kling-video-o1", video_list: [{ video_url: "https://v", refer_type: "base", keep_original_sound: "yes" }] }],
    ["Wan 2.6 relay, auto sound", "wan-2.6", { wan26AudioConfig: "auto", image_url: "i" }, { model: "wan2.6-i2v", images: ["i"], audio: true, resolution: "720P" }],
    ["Wan 2.6 official, no sound", "wan-2.6-official", { wan26Resolution: "480P", resolution: "", duration: "10s" }, { model: "wan2.6-i2v-flash", parameters: { resolution: "480P", prompt_extend: true, duration: 10, audio: false } }],
    ["Sora relay 1:1 with duration abc", "sora-2", { ratio: "1:1", duration: "abc" }, { aspect_ratio: "16:9", duration: "8", model: "sora-2" }],
  ])("%s", (_name, modelId, shot, expected) => {
    expect(value(build(modelId, shot))).toMatchObject(expected);
  });

  it("sends Veo without an aspect ratio for Auto, and refuses a reference that is not a data URL", () => {
    expect(value(build("veo3.1", { ratio: "Auto" }))).not.toHaveProperty("aspect_ratio");
    expect(() => build("veo3.1", { image_url: "https://x/p.png" })).toThrow("图片 1 格式错误");
  });

  it("sends the official Sora form as multipart with the reference, and polls it there", () => {
    const b = build("sora-2", { ratio: "9:16", image_url: JPEG, duration: "15s" }, "https://api.openai.com/v1");
    expect(b.url).toBe("https://api.openai.com/v1/videos");
    expect(b.body).toEqual({ kind: "multipart", fields: { model: "sora-2", prompt: "a cat", size: "720x1280", seconds: "15" }, ref: JPEG });
    expect(b.poll).toBe("https://api.openai.com/v1/videos/t%2F1");
  });

  it("matches the families in order, Sora taking every other model", () => {
    const names = ["grok-seedance", "seedance-x", "veo3.1-fast", "hailuo-2.3", "wan2.6-x", "kling_o1", "anything"].map((id) => build(id, {}).family);
    expect(names).toEqual(["grok", "seedance", "veo", "hailuo", "wan26", "kling-o1", "sora"]);
    expect(SHOT_FAMILIES.map((f) => f.name)).toEqual(["grok", "seedance", "veo", "hailuo", "wan26", "kling-o1", "sora"]);
  });

  it.each<[string, string]>([
    ["kling-o1", `${BASE}/kling/v1/videos/omni-video/t%2F1`],
    ["wan-2.6-official", `${BASE}/api/v1/tasks/t%2F1`],
    ["wan-2.6", `${BASE}/v2/videos/generations/t%2F1`],
    ["seedance-1.5-pro-api", `${BASE}/seedance/v3/contents/generations/tasks/t%2F1`],
    ["hailuo-02", `${BASE}/v1/videos/t%2F1`],
  ])("polls %s at %s", (modelId, url) => expect(build(modelId, {}).poll).toBe(url));
});

describe("shot prompt, model and key", () => {
  it.each<[Partial<StoryboardShot>, string]>([
    [{ tags: ["a", "b"] }, ", a, b"],
    [{ description: "d", camera: "dolly in" }, "d, dolly in camera movement"],
    [{ prompt: "p", description: "d" }, "p"],
  ])("%j → %s", (shot, text) => expect(shotPrompt({ id: "s", ...shot })).toBe(text));

  it("takes the shot's model, else sora-2, else the first Video entry", () => {
    const list = [entry("chat", { type: "Chat" }), entry("veo3.1"), entry("sora-2")];
    expect(shotModelEntry({ id: "s" }, list)?.id).toBe("sora-2");
    expect(shotModelEntry({ id: "s" }, list.slice(0, 2))?.id).toBe("veo3.1");
    expect(shotModelEntry({ id: "s", model: "chat" }, list)).toBeUndefined();
  });

  it("moves Hailuo off the backup relay only with the global key", () => {
    const backup = "https://x.t8star.test/";
    expect(shotTarget(entry("hailuo-02", { url: backup, key: "" }), "global")!.baseUrl).not.toContain("t8star");
    expect(shotTarget(entry("hailuo-02", { url: backup, key: "own" }), "global")!.baseUrl).toBe("https://x.t8star.test");
    expect(shotTarget(entry("hailuo-02", { key: "" }), "")).toBeNull();
  });
});

describe("poll answers", () => {
  const common: ShotFamily["reading"] = "common";
  it.each<[string, unknown, ShotFamily["reading"], string]>([
    ["SUCCESS", { data: { status: "SUCCESS", output: "https://v/1.mp4" } }, common, "done"],
    ["success", { status: "success", video_url: "https://v/1.mp4" }, common, "done"],
    ["Succeeded", { status: "Succeeded", data: { video: [{ url: "https://v/1.mp4" }] } }, common, "done"],
    ["completed without a URL", { status: "completed" }, common, "failed:未找到视频URL"],
    ["failure with a reason", { data: { status: "failure", fail_reason: "nsfw" } }, common, "failed:nsfw"],
    ["Cancelled with an error object", { status: "Cancelled", error: { message: "gone" } }, common, "failed:gone"],
    ["FAILED without a reason", { status: "FAILED" }, common, "failed:任务失败: FAILED"],
    ["Kling's succeed", { data: { task_status: "succeed", video_url: "https://v/1.mp4" } }, common, "done"],
    ["processing", { status: "processing", progress: 42 }, common, "running:42"],
    ["Wan official succeeded", { output: { task_status: "succeeded", video_url: "https://v/2.mp4" } }, "wan-official", "done"],
    ["Wan official Failed", { output: { task_status: "Failed", code: "E1" } }, "wan-official", "failed:E1"],
    ["Seedance Succeeded", { status: "Succeeded", content: { video_url: "https://v/3.mp4" } }, "seedance", "done"],
    ["Seedance running", { status: "running" }, "seedance", "running:16"],
  ])("%s", (_name, answer, reading, expected) => {
    const r = readPollAnswer(answer, reading, 3);
    const text = r.outcome === "done" ? "done" : r.outcome === "failed" ? `failed:${r.message}` : `running:${r.progress}`;
    expect(text).toBe(expected);
  });

  it("writes progress on steps of ten: 15, 18, 30 writes 15 and 30", () => {
    let last: number | undefined;
    const written = [15, 18, 30].filter((p) => shouldWriteProgress(p, last, "common") && (last = p) !== undefined);
    expect(written).toEqual([15, 30]);
  });

  it("takes the remote id from data.id, id, task_id, and output.task_id for official Wan 2.6", () => {
    const sora = SHOT_FAMILIES.at(-1)!;
    const wan = SHOT_FAMILIES.find((f) => f.name === "wan26")!;
    expect([{ data: { id: "a" }, id: "b" }, { id: 7 }, { task_id: "c" }, {}].map((a) => submittedTaskId(a, sora, "sora-2"))).toEqual(["a", "7", "c", ""]);
    expect(submittedTaskId({ output: { task_id: "w" } }, wan, "wan-2.6-official")).toBe("w");
  });

  it("keeps two task ids of one millisecond apart, without '_'", () => {
    const [a, b] = [localTaskId(1000), localTaskId(1000)];
    expect(a).not.toBe(b);
    expect(a + b).not.toContain("_");
  });
});

describe("the fake provider's shot-video routes, read by these readers", () => {
  it.each<[ShotVideoKind, string]>([
    ["grok", "grok-video"], ["seedance", "seedance-1.5-pro"], ["veo", "veo3.1"], ["hailuo", "hailuo-02"], ["wan26", "wan-2.6"],
    ["wan26-official", "wan-2.6-official"], ["kling-o1", "kling-o1"], ["sora", "sora-2"], ["sora-official", "sora-2"],
  ])("%s runs, then finishes", async (kind, modelId) => {
    const scope = await createScope(fakeScope.origin);
    try {
      const family = kind === "sora-official" ? "api.openai.com" : "relay";
      for (const s of storyboardVideoScripts(scope.origin, kind, { family, progress: [30] })) await scope.script(s);
      const base = kind === "sora-official" ? scope.endpoints.OPENAI_API_BASE_URL : scope.endpoints.DEFAULT_BASE_URL;
      const b = build(modelId, { image_url: JPEG }, base);
      const f = SHOT_FAMILIES.find((x) => x.name === b.family)!;
      const submitted = await (await fetch(b.url, { method: "POST", body: "{}" })).json();
      const id = submittedTaskId(submitted, f, modelId);
      expect(id).toBe("sb-task-1");
      const poll = async () => readPollAnswer(await (await fetch(f.pollUrl(base, modelId, id))).json(), readingOf(f, modelId), 0).outcome;
      expect([await poll(), await poll()]).toEqual(["running", "done"]);
    } finally {
      await scope.remove();
    }
  });
});
