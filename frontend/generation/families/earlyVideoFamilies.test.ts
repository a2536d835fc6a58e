import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeRequest, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { contentStore, createRef } from "../../media/contentStore";
import { saveStoredFile } from "../../media/storedFile";
import { installFakeShell, removeFakeShell } from "../../shell/fake-shell";
import { fakeScope } from "../../test-fakes";
import { apiConfigStore } from "../apiConfigStore";
import { buildGenerationRequest } from "../buildGenerationRequest";
import type { GenerationRequest, GenerationRequestInput } from "../runTypes";
import { klingImageValue } from "./klingFrameFamilies";
import { looksLikeVideo } from "./motionControl";
import { SEEDANCE_MODERATION_KEYS } from "../moderation";

const media = (name: string) => readFileSync(path.join(process.cwd(), "e2e/fakes/media", name)).toString("base64");
const PNG_BASE64 = media("image.png");
const PNG = `data:image/png;base64,${PNG_BASE64}`;
const MP4 = `data:video/mp4;base64,${media("video.mp4")}`;

let scope: FakeScope;
let alerts: string[];
let logged: string[];
let patches: Array<Partial<NodeRecord>>;

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  alerts = [];
  logged = [];
  patches = [];
  vi.spyOn(window, "alert").mockImplementation((text?: string) => void alerts.push(String(text)));
  for (const level of ["log", "info", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => void logged.push(parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p))).join(" ")));
  }
});
afterEach(async () => {
  vi.restoreAllMocks();
  removeFakeShell();
  localStorage.clear();
  delete window.__KLING_CALLBACK_URL__;
  apiConfigStore.configs = [];
  apiConfigStore.globalApiKey = "";
  await scope.remove();
});

const relay = () => scope.endpoints.DEFAULT_BASE_URL;

interface Run {
  settings?: Record<string, unknown>;
  refs?: string[];
  ports?: Record<string, string>;
  type?: string;
  prompt?: string;
  ratio?: string;
  config?: Partial<ModelConfig>;
  nodes?: NodeRecord[];
  connections?: ConnectionRecord[];
  angle?: boolean;
}

const node = (id: string, type: string, content: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 200, height: 200, content, prompt: "", nodeName: id, settings: {}, ...extra,
});

function input(model: string, run: Run = {}): GenerationRequestInput {
  const gen = node("gen", run.type ?? "gen-video", "", { settings: { model, ...run.settings }, prompt: run.prompt ?? "a cat" });
  const refs = run.refs ?? [];
  return {
    node: gen, currentModel: model, baseUrl: relay(), prompt: run.prompt ?? "a cat", ratio: run.ratio ?? "Auto", resolution: String(run.settings?.resolution ?? "Auto"),
    config: run.config && { id: model, provider: "P", modelName: "", type: "Video", key: "", url: relay(), ...run.config },
    refImages: refs, hasReferenceImage: refs.length > 0, isVideoGeneration: true, isMidjourney: false, isJimeng: model.includes("jimeng"), isNanoBanana2: false,
    taskId: "task-1", apiKey: "sk-run",
    getConnectedImageForInput: (_id, port) => run.ports?.[port] ?? null,
    setHistory: () => {}, updateNode: (_id, patch) => void patches.push(patch),
    nodes: [gen, ...(run.nodes ?? [])], connections: run.connections ?? [],
    angleMetadata: run.angle ? { rotation: 30, tilt: 0, scale: 1 } : null, markerMasks: [],
  };
}

const payloadOf = (request: GenerationRequest | null): Record<string, unknown> => {
  expect(request?.useMultipart).toBe(false);
  return request?.payload as Record<string, unknown>;
};
const answer = (path: string, ...answers: FakeAnswer[]) => scope.script({ family: "relay", method: "POST", path, answers });
const posts = async (): Promise<FakeRequest[]> => (await scope.requests()).filter((r) => r.method === "POST");
const refused = () => ({ alerts, patches });

describe("JSON requests of Grok, Kling O1 and the Kling text runs", () => {
  const web = (n: number) => `https://media.example/${n}.png`;
  it.each<[string, string, Run, string, Record<string, unknown>]>([
    ["Grok names each image when the prompt is empty", "grok-video-3", { refs: [web(1), web(2), web(3)], prompt: "" }, "/v2/videos/generations",
      { model: "grok-video-3", prompt: "@img1 @img2 @img3 ", ratio: "3:2", resolution: "1080P", duration: 15, images: [web(1), web(2), web(3)] }],
    ["Grok sends seven images at most, the ratio, 8 s for 0 s and the angle", "grok-video-3", { refs: [1, 2, 3, 4, 5, 6, 7, 8].map(web), ratio: "16:9", settings: { duration: "0s" }, angle: true, config: { modelName: "grok-wire" } },
      "/v2/videos/generations",
      { model: "grok-wire", prompt: "a cat", ratio: "16:9", resolution: "1080P", duration: 8, images: [1, 2, 3, 4, 5, 6, 7].map(web), angle_parameters: { rotation: 30, tilt: 0, scale: 1 } }],
    ["Kling O1 on a motion-control node, with a base segment of 3.4 s to 8.9 s", "kling-o1",
      { type: "motion-control", settings: { klingImages: [{ url: web(1) }, { url: web(2) }], klingSubjects: [{ id: 7 }], klingVideoUrl: "https://v.example/a.mp4", klingVideoSegment: { startTime: 3.4, endTime: 8.9 } } },
      "/kling/v1/videos/omni-video",
      { model_name: "kling-video-o1", prompt: "a cat", image_list: [{ image_url: web(1) }, { image_url: web(2) }], element_list: [{ element_id: "7" }],
        video_list: [{ video_url: "https://v.example/a.mp4", refer_type: "base", keep_original_sound: "yes" }], mode: "pro", aspect_ratio: "16:9", duration: "6",
        callback_url: `${window.location.origin}/api/kling-callback` }],
    ["Kling O1 keeps the duration for a feature reference and passes web references", "kling-o1",
      { refs: [web(3)], ratio: "9:16", settings: { duration: "7s", klingVideoUrl: "https://v.example/a.mp4", klingVideoReferType: "feature", klingVideoSegment: { startTime: 1, endTime: 2 } } },
      "/kling/v1/videos/omni-video",
      { model_name: "kling-video-o1", prompt: "a cat", image_list: [{ image_url: web(3) }], video_list: [{ video_url: "https://v.example/a.mp4", refer_type: "feature", keep_original_sound: "yes" }],
        mode: "pro", aspect_ratio: "9:16", duration: "7", callback_url: `${window.location.origin}/api/kling-callback` }],
    ["Kling 3.0 at 1080P", "kling-v3", { settings: { resolution: "1080P", duration: "5s" } }, "/kling/v1/videos/text2video",
      { model_name: "kling-v3", prompt: "a cat", duration: "5", mode: "pro", sound: "on", resolution: "1080p", multi_shot: false, aspect_ratio: "16:9" }],
    ["Kling 3.0 multi-shot with its prompts and subjects", "kling-v3",
      { settings: { duration: "6s", klingV3Sound: "off", klingV3MultiShot: true, klingV3MultiPrompt: [{ index: 1, prompt: "one", duration: 4 }, { index: 2, prompt: "two" }], klingSubjects: ["s9"] } },
      "/kling/v1/videos/text2video",
      { model_name: "kling-v3", prompt: "", duration: "6", mode: "std", sound: "off", resolution: "720p", multi_shot: true, shot_type: "intelligence",
        multi_prompt: [{ index: 1, prompt: "one", duration: "4" }, { index: 2, prompt: "two", duration: "2" }], element_list: [{ element_id: "s9" }], aspect_ratio: "16:9" }],
    ["Kling 2.6 text in pro with sound", "kling-v2-6", { settings: { klingV26Resolution: "pro", klingV26Sound: "on" } }, "/kling/v1/videos/text2video",
      { model_name: "kling-v2-6", prompt: "a cat", duration: "5", mode: "pro", sound: "on", aspect_ratio: "16:9" }],
    ["Kling 2.6 text with an unknown mode falls back to std without sound", "kling-v2-6", { settings: { klingV26Resolution: "720p", klingV26Sound: "on" } }, "/kling/v1/videos/text2video",
      { model_name: "kling-v2-6", prompt: "a cat", duration: "5", mode: "std", sound: "off", aspect_ratio: "16:9" }],
    ["Kling 2.5 Turbo sends the duration as a number and no sound", "kling-v2-5-turbo", { settings: { duration: "10s", klingV25Resolution: "pro" }, ratio: "1:1" }, "/kling/v1/videos/text2video",
      { model_name: "kling-v2-5-turbo", prompt: "a cat", duration: 10, mode: "pro", aspect_ratio: "1:1" }],
  ])("%s", async (_case, model, run, path, expected) => {
    const request = await buildGenerationRequest(input(model, run));
    expect(request?.endpoint).toBe(`${relay()}${path}`);
    expect(payloadOf(request)).toEqual(expected);
  });

  it("takes the page's Kling callback base when it sets one", async () => {
    window.__KLING_CALLBACK_URL__ = "https://hooks.example";
    expect(payloadOf(await buildGenerationRequest(input("kling-o1"))).callback_url).toBe("https://hooks.example/api/kling-callback");
  });

  it.each<[string, string, Run, string, string]>([
    ["Grok", "grok-video-3", { refs: ["content_ref:missing"] }, "图片处理失败，请检查图片链接或跨域设置", "Grok Image Conversion Failed:"],
    ["Kling O1", "kling-o1", { refs: ["content_ref:missing"] }, "图片处理失败，请检查图片链接", "[Kling O1] 图片处理失败:"],
    ["Kling 2.6", "kling-v2-6", { ports: { veo_end: "content_ref:missing" } }, "图片处理失败，请检查图片链接", "[Kling v2.6] 图片处理失败:"],
    ["Kling 3.0", "kling-v3", { refs: ["content_ref:missing"] }, "图片处理失败，请检查图片链接", "[Kling v3] 图片处理失败:"],
  ])("%s refuses a reference it cannot convert", async (_case, model, run, alert, log) => {
    expect(await buildGenerationRequest(input(model, run))).toBeNull();
    expect(refused()).toEqual({ alerts: [alert], patches: [{ isGenerating: false }] });
    expect(logged.some((line) => line.startsWith(log))).toBe(true);
  });
});

describe("Kling image values", () => {
  it.each<[string, boolean, "首帧" | "尾帧" | "", string | Error]>([
    [PNG, true, "首帧", PNG_BASE64],
    [` ${PNG_BASE64} `, true, "尾帧", PNG_BASE64],
    ["https://x.example/a.png", true, "首帧", new Error("首帧图片格式错误")],
    ["not base64!", true, "", new Error("图片格式错误")],
    ["", true, "尾帧", new Error("尾帧 base64 格式错误")],
    ["", false, "首帧", ""],
  ])("%#: %s", (image, validate, label, expected) => {
    if (expected instanceof Error) expect(() => klingImageValue(image, validate, label)).toThrow(expected.message);
    else expect(klingImageValue(image, validate, label)).toBe(expected);
  });
});

describe("motion control", () => {
  const motion = (settings: Record<string, unknown>, run: Run = {}) => input("kling-v2-6", { type: "motion-control", angle: true, ...run, settings });
  const image = { klingImages: [{ url: PNG }] };
  const sameOrigin = () => `${new URL(relay()).origin}/clip.mp4`;

  it("sends the bare image and a video on the relay's own origin unchanged, without the angle", async () => {
    const request = await buildGenerationRequest(motion({ ...image, klingVideoUrl: sameOrigin(), klingMotionControlWatermarkEnabled: false, klingMotionControlMode: "pro" }, { prompt: " dance " }));
    expect(request?.endpoint).toBe(`${relay()}/kling/v1/videos/motion-control`);
    expect(payloadOf(request)).toEqual({
      model_name: "kling-v2-6", prompt: "dance", image_url: PNG_BASE64, video_url: sameOrigin(), character_orientation: "image", mode: "pro", keep_original_sound: "yes",
    });
    expect(await posts()).toEqual([]);
  });

  it("uploads the stored, live or connected video and reads the reply's URL", async () => {
    await answer("/v1/files", { json: { id: "clip/1" } }, { json: { data: { url: "https://cdn.example/v.mp4" } } }, { json: { url: "/files/v.webm" } });
    const stored = await saveVideoRecord();
    const live = new File([Uint8Array.from(atob(MP4.split(",")[1] ?? ""), (c) => c.charCodeAt(0))], "live.mp4", { type: "video/mp4" });
    const connected: Run = { nodes: [node("p", "preview", MP4, { previewType: "video" })], connections: [{ id: "c", from: "p", to: "gen" }] };
    const urls = [];
    for (const [settings, run] of [[{ ...image, klingVideoFile: stored }, {}], [{ ...image, klingVideoFile: live }, {}], [{ ...image, klingVideoFile: {} }, connected]] as const) {
      urls.push(payloadOf(await buildGenerationRequest(motion(settings, run))).video_url);
    }
    expect(urls).toEqual([`${relay()}/v1/files/clip%2F1/content`, "https://cdn.example/v.mp4", `${relay()}/files/v.webm`]);
    const sent = await posts();
    expect(sent.map((r) => [r.headers.authorization, r.parts.map((p) => `${p.name}:${p.filename}:${p.contentType}`)])).toEqual([
      ["Bearer sk-run", ["file:stored.mp4:video/mp4"]], ["Bearer sk-run", ["file:live.mp4:video/mp4"]], ["Bearer sk-run", ["file:video-motion-control.mp4:video/mp4"]],
    ]);
    expect(logged.filter((l) => l.startsWith("[MotionControl] /v1/files upload response")).map((l) => l.includes("(by url)"))).toEqual([false, false, true]);
    expect(logged.some((l) => l.includes(MP4.slice(0, 200)) || l.includes("sk-run"))).toBe(false);
  });

  it("throws the upload's status", async () => {
    await answer("/v1/files", { status: 500, json: { error: "disk full" } });
    await expect(buildGenerationRequest(motion({ ...image, klingVideoUrl: MP4 }))).rejects.toThrow("[MotionControl] 上传 video 到 files 失败: 500 Internal Server Error");
  });

  const clipNode = (content: string) => ({ nodes: [node("in", "input-image", content)], connections: [{ id: "c", from: "in", to: "gen" }] });
  it.each<[string, Record<string, unknown>, Run, string, string]>([
    ["an empty prompt", { ...image, klingVideoUrl: "https://v.example/a.mp4" }, { prompt: "  " }, "请输入动作迁移提示词（prompt）", "缺少提示词"],
    ["no image", { klingVideoUrl: "https://v.example/a.mp4" }, {}, "请上传参考图（动作迁移需要 Kelin 纯 base64；建议从上传面板选图以避免跨域问题）", "缺少参考图"],
    ["a short image", { klingImages: [{ url: "data:image/png;base64,AAAA" }], klingVideoUrl: "https://v.example/a.mp4" }, {}, "请上传参考图（动作迁移需要 Kelin 纯 base64；建议从上传面板选图以避免跨域问题）", "缺少参考图"],
    ["a connected .mp4 with a query, which is the video and not the image", { }, clipNode("https://v.example/clip.MP4?sig=1"), "请上传参考图（动作迁移需要 Kelin 纯 base64；建议从上传面板选图以避免跨域问题）", "缺少参考图"],
    ["no video", { ...image, klingVideoFile: {} }, {}, "请上传参考视频（动作迁移需要 video_url）", "缺少参考视频"],
  ])("refuses %s before any upload", async (_case, settings, run, alert, errorMsg) => {
    expect(await buildGenerationRequest(motion(settings, run))).toBeNull();
    expect(refused()).toEqual({ alerts: [alert], patches: [{ isGenerating: false, errorMsg }] });
    expect(await posts()).toEqual([]);
  });

  it("takes an extension-less URL on a connected input image as the image", async () => {
    // Served as plain bytes: the reference is read as it is, without an image decode.
    await scope.script({ family: "relay", method: "GET", path: "/still", answers: [{ headers: { "content-type": "application/octet-stream" }, base64: PNG_BASE64 }] });
    const request = await buildGenerationRequest(motion({ klingVideoUrl: sameOrigin() }, clipNode(`${relay()}/still`)));
    expect(payloadOf(request).image_url).toBe(PNG_BASE64);
  });

  it.each([
    ["data:video/webm;base64,AAAA", true], ["https://x.example/a.mov?x=1", true], ["https://x.example/play?force_video_display=true", true],
    ["https://x.example/video/1", true], ["https://x.example/video-preview.png", false], ["https://x.example/a", false], ["content_ref:abc", false],
  ])("%s looks like a video: %s", (text, expected) => {
    expect(looksLikeVideo(text)).toBe(expected);
  });
});

async function saveVideoRecord(): Promise<unknown> {
  const bytes = Uint8Array.from(atob(MP4.split(",")[1] ?? ""), (c) => c.charCodeAt(0));
  return saveStoredFile(new File([bytes], "stored.mp4", { type: "video/mp4" }));
}

describe("Jimeng video", () => {
  it("sends the start then the end frame in frames mode, the resolution in lower case", async () => {
    const request = await buildGenerationRequest(input("jimeng-video-3.0", {
      settings: { veoFramesMode: true, resolution: "1080P", duration: "10s" }, ratio: "16:9", refs: ["https://r.example/ref.png"],
      ports: { veo_start: "https://f.example/start.png", veo_end: PNG },
    }));
    expect(request?.endpoint).toBe(`${relay()}/v1/videos/generations`);
    expect(payloadOf(request)).toEqual({
      model: "jimeng-video-3.0", prompt: "a cat", duration: 10, resolution: "1080p", ratio: "16:9", file_paths: ["https://f.example/start.png", PNG],
    });
  });

  it("sends Seedance 2.0 materials as named files of a form", async () => {
    const request = await buildGenerationRequest(input("jimeng-video-seedance-2.0", {
      settings: { duration: "6s", resolution: "720P", seedanceMaterials: [
        { id: "1", type: "image", url: PNG, name: "pic" }, { id: "2", type: "video", url: MP4, name: "clip" }, { id: "3", type: "audio", url: `${fakeScope.origin}/media/audio.mp3`, name: "song.mp3" },
      ] },
    }));
    expect(request?.useMultipart).toBe(true);
    const parts = [...(request?.payload as FormData).entries()].map(([name, v]) => [name, typeof v === "string" ? v : (v as File).name]);
    expect(parts).toEqual([["model", "jimeng-video-seedance-2.0"], ["prompt", "a cat"], ["duration", "6"], ["resolution", "720p"], ["files", "pic.png"], ["files", "clip.mp4"], ["files", "song.mp3"]]);
  });

  it("refuses a reference it cannot read", async () => {
    expect(await buildGenerationRequest(input("jimeng-video-3.0", { refs: ["content_ref:missing"] }))).toBeNull();
    expect(refused()).toEqual({ alerts: ["参考图片处理失败，请检查图片链接"], patches: [{ isGenerating: false }] });
  });
});

describe("Seedance", () => {
  const web = "https://r.example/ref.png";
  const text = (t = "a cat") => ({ type: "text", text: t });
  it.each<[string, string, Run, string, Record<string, unknown>]>([
    ["1.0 pro with 5 s and a reference", "seedance-1-0-pro", { settings: { duration: "5s" }, refs: [web] }, "/api/v3/contents/generations/tasks",
      { model: "doubao-seedance-1-5-pro-251215", content: [text(), { type: "image_url", image_url: { url: web } }], ratio: "adaptive", duration: 5, resolution: "720p", watermark: false }],
    ["2.0 lifts 2 s to 4 s and adds audio", "seedance-2.0", { settings: { duration: "2s", resolution: "480P" }, config: { modelName: "doubao-seedance-2.0" }, ratio: "9:16" },
      "/zhonglian/api/v1/proxy/ark/contents/generations/tasks",
      { model: "doubao-seedance-2.0", content: [text()], ratio: "9:16", duration: 4, resolution: "480p", watermark: false, generate_audio: true }],
    ["the text-only model never sends images", "seedance-1-0-lite-t2v", { refs: [web], settings: { duration: "15s", resolution: "4K" } }, "/api/v3/contents/generations/tasks",
      { model: "doubao-seedance-1-5-pro-251215", content: [text()], ratio: "adaptive", duration: 12, resolution: "720p", watermark: false }],
    ["1.5 pro on the API relay: frames, at least 4 s, audio off", "seedance-1.5-pro-api",
      { settings: { duration: "3s", veoFramesMode: true, seedanceGenerateAudio: false }, ports: { veo_start: web, veo_end: PNG } }, "/seedance/v3/contents/generations/tasks",
      { model: "doubao-seedance-1-5-pro-251215", content: [text(), { type: "image_url", image_url: { url: web }, role: "first_frame" }, { type: "image_url", image_url: { url: PNG }, role: "last_frame" }],
        ratio: "adaptive", duration: 4, resolution: "720p", watermark: false, generate_audio: false }],
  ])("%s", async (_case, model, run, path, expected) => {
    const request = await buildGenerationRequest(input(model, run));
    expect(request?.endpoint).toBe(`${relay()}${path}`);
    expect(payloadOf(request)).toEqual(expected);
  });

  it.each<[string, Run, string]>([
    ["frames", { settings: { veoFramesMode: true }, ports: { veo_start: "content_ref:missing", veo_end: PNG } }, "首尾帧图片处理失败，请检查图片链接或跨域设置"],
    ["a reference", { refs: ["content_ref:missing"] }, "图片处理失败，请检查图片链接或跨域设置"],
  ])("refuses %s it cannot convert", async (_case, run, alert) => {
    expect(await buildGenerationRequest(input("seedance-1-0-pro", run))).toBeNull();
    expect(refused()).toEqual({ alerts: [alert], patches: [{ isGenerating: false }] });
  });

  const v2 = (materials: unknown[], prompt = "a cat") => input("seedance-2.0", { prompt, settings: { seedanceMaterials: materials } });
  const contentOf = async (request: Promise<GenerationRequest | null>) => payloadOf(await request).content;

  it("sends 2.0 materials without the prompt's markers, asset URLs in lower case and video-like images as videos", async () => {
    const content = await contentOf(buildGenerationRequest(v2([
      { id: "1", type: "image", url: web, name: "a" }, { id: "2", type: "image", url: web, assetUrl: "Asset://kept", name: "b" },
      { id: "3", type: "image", url: "https://r.example/doc_video/x", name: "c" }, { id: "4", type: "audio", url: "Asset://song", name: "d" },
    ], "@1 a  cat\n@2 runs")));
    expect(content).toEqual([
      text("a cat runs"),
      { type: "image_url", image_url: { url: web }, role: "reference_image" },
      { type: "image_url", image_url: { url: "asset://kept" }, role: "reference_image" },
      { type: "video_url", video_url: { url: "https://r.example/doc_video/x" }, role: "reference_video" },
      { type: "audio_url", audio_url: { url: "asset://song" }, role: "reference_audio" },
    ]);
    expect(logged.some((l) => l.startsWith("[Seedance 2.0] content summary:"))).toBe(true);
  });

  describe("moderation", () => {
    const moderationUrl = () => `${scope.endpoints.DEFAULT_MODERATION_URL}/api/moderation/image`;
    function configure(keyHex: string) {
      localStorage.setItem(SEEDANCE_MODERATION_KEYS.URL, ` ${moderationUrl()} `);
      localStorage.setItem(SEEDANCE_MODERATION_KEYS.USER_ID, scope.moderation.userId);
      installFakeShell(async (cmd, args) => {
        if (cmd === "plugin:keyring|get") return args?.account === SEEDANCE_MODERATION_KEYS.KEY_ACCOUNT ? keyHex : null;
        if (cmd !== "proxy_fetch_raw") throw `unexpected ${cmd}`;
        const a = args?.args as { url: string; method: string; headers: Record<string, string>; body: string };
        const res = await fetch(a.url, { method: a.method, headers: a.headers, body: a.body });
        return { status: res.status, headers: {}, body: await res.text() };
      });
    }
    const materials = [{ id: "1", type: "image", url: PNG, name: "a" }, { id: "2", type: "image", url: web, assetUrl: "asset://own", name: "b" }, { id: "3", type: "image", url: web, name: "c" }];

    it("replaces images without an asset URL by the service's asset URLs", async () => {
      configure(scope.moderation.keyHex);
      const content = await contentOf(buildGenerationRequest(v2(materials)));
      expect((content as Array<{ image_url?: { url: string } }>).slice(1).map((i) => i.image_url?.url)).toEqual([`asset://fake-${scope.id}-0`, "asset://own", `asset://fake-${scope.id}-1`]);
      const [sent] = (await scope.requests()).filter((r) => r.family === "moderation");
      expect(sent?.decrypted).toEqual({ images: [PNG, web] });
    });

    it("keeps the unmoderated URLs when the service fails, and skips it when not configured", async () => {
      configure("0".repeat(64));  // not the service's key: it cannot read the request
      const urls = async () => ((await contentOf(buildGenerationRequest(v2(materials)))) as Array<{ image_url?: { url: string } }>).slice(1).map((i) => i.image_url?.url);
      expect(await urls()).toEqual([PNG, "asset://own", web]);
      expect(logged.some((l) => l.startsWith("[Seedance 2.0] moderation failed, fallback to original image urls:"))).toBe(true);
      localStorage.removeItem(SEEDANCE_MODERATION_KEYS.USER_ID);
      await scope.clearRequests();
      expect(await urls()).toEqual([PNG, "asset://own", web]);
      expect(await scope.requests()).toEqual([]);
    });
  });

  describe("reference-video upload", () => {
    const video = [{ id: "v", type: "video", url: MP4, name: "clip" }];
    beforeEach(() => {
      apiConfigStore.configs = [{ id: "kling-o1", provider: "Kling", modelName: "kling-video-o1", type: "Video", key: "sk-kling", url: `${scope.endpoints.BACKUP_BASE_URL}/` }];
      apiConfigStore.globalApiKey = "sk-global";
    });
    const hits = async () => (await scope.requests()).map((r) => `${r.family} ${r.path} ${String(r.headers.authorization)}`);

    it("gives each endpoint the key of the entry owning its base and percent-encodes the file id", async () => {
      await scope.script({ family: "backup-relay", method: "POST", path: "/v1/files", answers: [{ status: 503, text: "busy" }] });
      await answer("/zhonglian/api/v1/proxy/ark/files", { json: { ok: true } });
      await answer("/v1/files", { json: { data: { id: "f 1" } } });
      const content = await contentOf(buildGenerationRequest(v2(video)));
      expect(content).toEqual([text(), { type: "video_url", video_url: { url: `${relay()}/v1/files/f%201/content` }, role: "reference_video" }]);
      expect(await hits()).toEqual([
        "backup-relay /v1/files Bearer sk-kling", "relay /zhonglian/api/v1/proxy/ark/files Bearer sk-run", "relay /v1/files Bearer sk-run",
      ]);
      const [first] = await scope.requests();
      expect(first?.parts.map((p) => `${p.name}:${p.filename}:${p.contentType}`)).toEqual(["file:seedance-ref-video.mp4:video/mp4"]);
    });

    it("falls back to the global key, and throws the last note when every endpoint fails", async () => {
      apiConfigStore.configs = [{ ...apiConfigStore.configs[0]!, key: "" }];
      await expect(buildGenerationRequest(v2(video))).rejects.toThrow(`参考视频自动上传失败：${relay()}/api/v3/files -> HTTP 404: {"error":"fake: no script for POST /api/v3/files"}`);
      expect(await hits()).toEqual([
        "backup-relay /v1/files Bearer sk-global", "relay /zhonglian/api/v1/proxy/ark/files Bearer sk-run", "relay /v1/files Bearer sk-run", "relay /api/v3/files Bearer sk-run",
      ]);
    });

    it("uses the request's own base and key without a Kling O1 entry", async () => {
      apiConfigStore.configs = [];
      await answer("/v1/files", { json: { url: "https://cdn.example/ref.mov" } });
      const content = await contentOf(buildGenerationRequest(v2([{ id: "v", type: "video", url: createRef(await contentStore.store(MP4)), name: "clip" }])));
      expect(content).toEqual([text(), { type: "video_url", video_url: { url: "https://cdn.example/ref.mov" }, role: "reference_video" }]);
      expect(await hits()).toEqual(["relay /v1/files Bearer sk-run"]);
    });
  });
});
