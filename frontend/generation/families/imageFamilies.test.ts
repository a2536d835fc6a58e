import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeMultipartPart, FakeRequest } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { HistoryItem } from "../../editor/types";
import { fakeScope } from "../../test-fakes";
import { buildGenerationRequest } from "../buildGenerationRequest";
import { requestBody } from "../runInputs";
import type { AngleMetadata, GenerationRequest, GenerationRequestInput, MarkerMaskRecord } from "../runTypes";

// 1×1 PNG.
const PNG_BASE64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const PNG = `data:image/png;base64,${PNG_BASE64}`;
const WEB = "https://media.example/ref.png";
// Another local image for the upload: the service never decodes it here.
const LOCAL = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";

const MASK: MarkerMaskRecord = { nodeId: "img", mask: PNG_BASE64, width: 1, height: 1, markerCount: 1 };
// A web image on the fake relay, for families that read even web URLs in.
const SERVED = `${fakeScope.endpoints.DEFAULT_BASE_URL}/ref.png`;

const relay = fakeScope.endpoints.DEFAULT_BASE_URL;
let history: HistoryItem[];
let nodeUpdates: unknown[];
let logged: string[];

beforeEach(async () => {
  await fakeScope.clearRequests();
  history = [{ id: "run-1", status: "generating", progress: 0 }];
  nodeUpdates = [];
  logged = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      logged.push(parts.map(String).join(" "));
    });
  }
});
afterEach(() => {
  vi.restoreAllMocks();
});

interface Run {
  settings?: Record<string, unknown>;
  config?: Partial<ModelConfig>;
  ports?: Record<string, string>;
  input?: Partial<GenerationRequestInput>;
}

function inputFor(model: string, { settings = {}, config, ports = {}, input = {} }: Run = {}): GenerationRequestInput {
  const refImages = input.refImages ?? [];
  return {
    node: { id: "gen", type: "gen-image", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: "Gen", settings: { model, ...settings } },
    currentModel: model,
    config: config && { id: model, provider: "P", modelName: model, type: "Image", key: "sk-test", url: relay, ...config },
    baseUrl: relay,
    prompt: "a cat",
    ratio: "Auto",
    resolution: "Auto",
    refImages,
    hasReferenceImage: refImages.length > 0,
    isVideoGeneration: false,
    isMidjourney: model.includes("mj") || model.toLowerCase().includes("midjourney"),
    isJimeng: model.includes("jimeng"),
    isNanoBanana2: model.includes("nano-banana-2") || model.includes("gemini-3.1-flash-image-preview"),
    taskId: "run-1",
    apiKey: "sk-test",
    getConnectedImageForInput: (_id, port) => ports[port] ?? null,
    setHistory: (update) => {
      history = typeof update === "function" ? update(history) : update;
    },
    updateNode: (id, patch) => nodeUpdates.push({ id, ...patch }),
    nodes: [],
    connections: [],
    angleMetadata: null,
    markerMasks: [],
    ...input,
  };
}

/** Posts the built request to the fake server as the engine would and reads back what arrived. */
async function deliver(request: GenerationRequest): Promise<FakeRequest> {
  await fakeScope.clearRequests();
  const headers: Record<string, string> = request.useMultipart ? {} : { "Content-Type": "application/json" };
  await fetch(request.endpoint, { method: "POST", headers, body: requestBody(request.payload) });
  const [sent] = (await fakeScope.requests()).filter((r) => r.method === "POST");
  if (!sent) throw new Error("nothing arrived");
  return sent;
}

async function sent(model: string, run: Run = {}): Promise<FakeRequest> {
  const request = await buildGenerationRequest(inputFor(model, run));
  if (!request) throw new Error("no request");
  expect(request.useMultipart).toBe(request.payload instanceof FormData);
  return deliver(request);
}

/** Text parts as [name, value], file parts as [name, filename, type]. */
const layout = (parts: readonly FakeMultipartPart[]) =>
  parts.map((p) => (p.filename === undefined ? [p.name, p.value] : [p.name, p.filename, p.contentType]));

describe("image families without references", () => {
  const base = fakeScope.endpoints.dashscope;
  it.each<[string, string, Run, string, Record<string, string>, unknown]>([
    ["gpt-image at an unknown ratio", "gpt-image-1.5", { input: { ratio: "5:4" } },
      "/v1/images/generations", { async: "true" }, { model: "gpt-image-1.5", prompt: "a cat", n: 1, size: "1024x1024", quality: "standard", response_format: "url" }],
    ["gpt-4o-image with async off and a quality", "gpt-4o-image", { settings: { useAsyncMode: false, gptImageQuality: "hd" }, input: { ratio: "16:9" } },
      "/v1/images/generations", {}, { model: "gpt-4o-image", prompt: "a cat", n: 1, size: "1792x1024", quality: "hd", response_format: "url" }],
    ["jimeng at Auto and 4K", "jimeng-4.5", { input: { resolution: "4K", prompt: " a cat " } },
      "/v1/images/generations", {}, { model: "jimeng-4.5", prompt: "a cat", ratio: "1:1", resolution: "4k", response_format: "url" }],
    ["jimeng at Auto and 1K", "jimeng-4.5", { input: { resolution: "1K" } },
      "/v1/images/generations", {}, { model: "jimeng-4.5", prompt: "a cat", ratio: "Auto", resolution: "1k", response_format: "url" }],
    ["seedream at 21:9 and 1K", "seedream-4.0", { input: { ratio: "21:9", resolution: "1K" } },
      "/api/v3/images/generations", {}, { model: "seedream-4.0", prompt: "a cat", size: "1280x549", sequential_image_generation: "disabled", response_format: "b64_json", watermark: false }],
    ["seedream API at Auto and 4K", "seedream-4.5-api", { input: { resolution: "4K" } },
      "/v1/images/generations", {}, expect.objectContaining({ model: "seedream-4.5", size: "4K" })],
    ["seedream at 1:1 and 2K", "seedream-4.0", { input: { ratio: "1:1", resolution: "2K" } },
      "/api/v3/images/generations", {}, expect.objectContaining({ size: "2K" })],
    ["seedream at an unknown ratio", "seedream-4.0", { input: { ratio: "5:4", resolution: "4K" } },
      "/api/v3/images/generations", {}, expect.objectContaining({ size: "2048x2048" })],
    ["the flash preview at 512px", "gemini-3.1-flash-image-preview", { input: { resolution: "512px", ratio: "4:3" } },
      "/v1/images/generations", { async: "true" }, { model: "gemini-3.1-flash-image-preview-512px", prompt: "a cat", response_format: "url", image_size: "512px", aspect_ratio: "4:3" }],
    ["the flash preview at 1K", "gemini-3.1-flash-image-preview", { input: { resolution: "1K" } },
      "/v1/images/generations", { async: "true" }, { model: "gemini-3.1-flash-image-preview", prompt: "a cat", response_format: "url", image_size: "1K" }],
    ["nano-banana-2 at 512px with a storyboard", "nano-banana-2", { config: { modelName: "nb2-wire" }, input: { resolution: "512px", storyboardJsonData: { shots: 3, prompt: "board" } } },
      "/v1/images/generations", { async: "true" }, { model: "nb2-wire", prompt: "board", response_format: "url", image_size: "2K", shots: 3 }],
    ["grsai before nano-banana-2", "grsai-nano-banana-2", { input: { ratio: "Auto", resolution: "4K", prompt: " a cat " } },
      "/v1/draw/nano-banana", {}, { model: "nano-banana-fast", prompt: "a cat", aspectRatio: "auto", imageSize: "4K", webHook: "-1", shutProgress: true }],
    ["nano-banana at HD without a reference", "nano-banana", { config: { modelName: "nano-banana-wire" }, input: { resolution: "HD", ratio: "3:2" } },
      "/v1/images/generations", { async: "true" }, { model: "nano-banana-wire", prompt: "a cat", response_format: "url", aspect_ratio: "3:2" }],
    ["a generic model with a storyboard", "some-image-model", { input: { storyboardJsonData: { style: "ink" } } },
      "/v1/images/generations", { async: "true" }, { model: "some-image-model", prompt: "a cat", response_format: "url", style: "ink" }],
    ["z-image on a relay", "z-image-turbo", { input: { ratio: "9:16" } },
      "/v1/images/generations", { async: "true" }, { model: "z-image-turbo", prompt: "a cat", response_format: "url", aspect_ratio: "9:16" }],
    ["grok with ratio and resolution", "grok-4.1-image", { input: { ratio: "16:9", resolution: "2K" } },
      "/v1/chat/completions", {}, {
        model: "grok-4.1-image", stream: false, aspect_ratio: "16:9", resolution: "2k",
        messages: [{ role: "user", content: "a cat\n\n请生成比例为 16:9 的图片。\n\n请生成 2K 分辨率的图片。" }],
      }],
  ])("%s", async (_case, model, run, path, query, json) => {
    const request = await sent(model, run);
    expect([request.path, request.query, request.json]).toEqual([path, query, json]);
  });

  it.each<[string, string, Run, string, unknown]>([
    ["official z-image at 16:9 and 2K", "z-image-official", { input: { ratio: "16:9", resolution: "2K", refImages: [WEB] } },
      "/api/v1/services/aigc/multimodal-generation/generation",
      { model: "z-image-turbo", input: { messages: [{ role: "user", content: [{ text: "a cat" }] }] }, parameters: { prompt_extend: false, size: "1536*864" } }],
    ["official z-image at an unknown ratio", "z-image-official", { input: { ratio: "5:4", resolution: "4K" } },
      "/api/v1/services/aigc/multimodal-generation/generation", expect.objectContaining({ parameters: { prompt_extend: false, size: "1024*1024" } })],
    ["official wan image switched to interleave", "wan-2.6-image-official", { input: { ratio: "3:2" } },
      "/api/v1/services/aigc/image-generation/generation", {
        model: "wan2.6-image",
        input: { messages: [{ role: "user", content: [{ text: "a cat" }] }] },
        parameters: { size: "1200*800", enable_interleave: true, watermark: false, n: 1, max_images: 5 },
      }],
    ["official wan image streaming with audio, seed and negative prompt", "wan-2.6-image-official",
      { settings: { enableInterleave: true, useStream: true, maxImages: 2, audioUrl: "https://a.example/x.mp3", negativePrompt: "blur", seed: 7 } },
      "/api/v1/services/aigc/multimodal-generation/generation", {
        model: "wan2.6-image",
        input: { messages: [{ role: "user", content: [{ text: "a cat\n\n【音频参考】根据上传的音频风格生成" }] }] },
        parameters: { size: "1280*1280", enable_interleave: true, watermark: false, n: 1, max_images: 2, negative_prompt: "blur", seed: 7, stream: true },
      }],
  ])("%s on DashScope", async (_case, model, run, path, json) => {
    const request = await sent(model, { ...run, input: { baseUrl: base, ...run.input } });
    expect([request.family, request.path, request.json]).toEqual(["dashscope", path, json]);
  });

  it("warns once when official wan image has to switch to interleave", async () => {
    await sent("wan-2.6-image-official", { input: { baseUrl: base } });
    expect(logged.filter((l) => l.includes("[Wan 2.6 Image] ⚠️ 图像编辑模式需要参考图片，已自动切换到图文混排模式（纯文生图）"))).toHaveLength(1);
  });

  const google = fakeScope.endpoints.GEMINI_API_BASE_URL;
  it.each([
    ["gemini-3-pro-image-official", "Auto", "512px", { aspectRatio: "1:1", imageSize: "512" }],
    ["gemini-3.1-flash-image-official", "16:9", "Auto", { aspectRatio: "16:9", imageSize: "2K" }],
    ["gemini-2.5-flash-image-official", "3:4", "4K", { aspectRatio: "3:4" }],
  ])("official gemini %s at %s and %s", async (model, ratio, resolution, imageConfig) => {
    const request = await sent(model, { config: { modelName: model }, input: { baseUrl: `${google}/`, ratio, resolution } });
    expect(request.path).toBe(`/v1beta/models/${model}:generateContent`);
    expect(request.json).toEqual({ contents: [{ role: "user", parts: [{ text: "a cat" }] }], generationConfig: { responseModalities: ["TEXT", "IMAGE"], imageConfig } });
  });

  it("flux kontext is multipart even without references", async () => {
    const request = await sent("flux-kontext-max", { input: { ratio: "1:1" } });
    expect([request.path, request.query]).toEqual(["/v1/images/edits", {}]);
    expect(layout(request.parts)).toEqual([["model", "flux-kontext-pro"], ["prompt", "a cat"], ["aspect_ratio", "1:1"]]);
  });
});

describe("qwen image edit without a reference", () => {
  it("marks node and history item and builds nothing", async () => {
    await expect(buildGenerationRequest(inputFor("qwen-image-edit"))).resolves.toBeNull();
    expect(nodeUpdates).toEqual([{ id: "gen", isGenerating: false, errorMsg: "需要参考图片" }]);
    expect(history).toEqual([{ id: "run-1", status: "failed", progress: 0, errorMsg: "需要参考图片" }]);
    expect(await fakeScope.requests()).toEqual([]);
  });
});

describe("midjourney", () => {
  const mj = fakeScope.endpoints.MJ_BASE_URL;
  const mjRun = (run: Run): Run => ({ ...run, input: { baseUrl: mj, ...run.input } });

  it.each<[string, Run, string]>([
    ["adds version and ratio", { input: { ratio: "16:9", prompt: " a cat " } }, "a cat --v 7 --ar 16:9"],
    ["keeps the prompt's own ratio and niji", { input: { ratio: "16:9", prompt: "a cat --ar 1:1 --niji 6" } }, "a cat --ar 1:1 --niji 6"],
    ["puts web references first", { settings: { mjVersion: "--v 6.1" }, input: { refImages: [WEB, "https://media.example/two.png"] } },
      `${WEB} https://media.example/two.png a cat --v 6.1`],
    ["clamps the omni weight and adds the style reference", { settings: { mjOw: 5000, mjSw: 0.5 }, ports: { oref: "https://o.example/o.png", sref: "https://s.example/s.png" } },
      "a cat --v 7 --oref https://o.example/o.png --ow 1000 --sref https://s.example/s.png --sw 1"],
    ["leaves the prompt's own omni reference", { settings: { mjOw: 50 }, ports: { oref: "https://o.example/o.png" }, input: { prompt: "a cat --oref https://x.example/x.png" } },
      "a cat --oref https://x.example/x.png --v 7"],
  ])("%s", async (_case, run, prompt) => {
    const request = await sent("mj-v7", mjRun({ ...run, settings: { mjMode: "relax", ...run.settings } }));
    expect([request.family, request.path, request.json]).toEqual(["mj", "/relax/mj/submit/imagine", { prompt, base64Array: [] }]);
  });

  it("uploads local images first and puts the returned URLs in their slots", async () => {
    await fakeScope.script({ family: "mj", method: "POST", path: "/mj/submit/upload-discord-images", answers: [{ json: { code: 1, result: ["https://cdn.example/o.png", "https://cdn.example/r.png"] } }] });
    const input = inputFor("mj-v7", mjRun({ ports: { oref: PNG }, input: { refImages: [WEB, LOCAL, PNG], prompt: "a cat" } }));
    const request = await buildGenerationRequest(input);
    const [upload] = await fakeScope.requests();
    expect(upload).toMatchObject({ path: "/mj/submit/upload-discord-images", json: { base64Array: [PNG, LOCAL] } });
    expect(upload?.headers.authorization).toBe("Bearer sk-test");
    expect(history[0]).toMatchObject({ status: "generating", progress: 2 });
    expect(request).toEqual({
      endpoint: `${mj}/fast/mj/submit/imagine`,
      payload: { prompt: `${WEB} https://cdn.example/r.png a cat --v 7 --oref https://cdn.example/o.png`, base64Array: [] },
      useMultipart: false,
    });
    expect(logged.filter((l) => l.includes(PNG_BASE64) || l.includes("sk-test"))).toEqual([]);
  });

  it.each([
    ["a 500", { status: 500, text: "down" }, "图片上传失败: 图片上传失败: 500 - down"],
    ["a refusal with a description", { json: { code: 4, description: "banned" } }, "图片上传失败: banned"],
    ["a reply without a list", { json: { code: 1, result: "x" } }, "图片上传失败: 上传返回格式错误"],
    ["a list shorter than the upload", { json: { code: 1, result: [] } }, "图片上传失败: 上传返回格式错误"],
  ])("fails node and item on %s", async (_case, answer, text) => {
    await fakeScope.script({ family: "mj", method: "POST", path: "/mj/submit/upload-discord-images", answers: [answer] });
    const input = inputFor("mj-v7", mjRun({ input: { refImages: [PNG] } }));
    input.node.settings.progress = 40;
    await expect(buildGenerationRequest(input)).resolves.toBeNull();
    expect(history).toEqual([{ id: "run-1", status: "failed", progress: 0, errorMsg: text }]);
    expect(nodeUpdates).toEqual([{ id: "gen", isGenerating: false, errorMsg: text, settings: { model: "mj-v7", progress: 0, isGenerating: false, error: text } }]);
    expect((await fakeScope.requests()).map((r) => r.path)).toEqual(["/mj/submit/upload-discord-images"]);
  });
});

describe("image families with references", () => {
  beforeAll(() => fakeScope.script({ family: "relay", method: "GET", path: "/ref.png", answers: [{ base64: PNG_BASE64, headers: { "content-type": "image/png" } }] }));
  const png = ["image/png"] as const;
  const turned: AngleMetadata = { rotation: 30, tilt: 0, scale: 1 };
  it.each<[string, string, Run, string, unknown[]]>([
    ["gpt-image expanding two images with the mask", "gpt-image", { input: { refImages: [PNG, PNG], expandMode: true, markerMasks: [MASK, { ...MASK, mask: "" }], ratio: "3:4" } },
      "/v1/images/edits", [
        ["model", "gpt-image"], ["prompt", "a cat"], ["n", "1"], ["response_format", "url"], ["size", "1024x1536"], ["quality", "standard"],
        ["image", "input_0.png", ...png], ["image", "input_1.png", ...png], ["mask", "mask.png", ...png],
      ]],
    ["nano-banana at HD with a turned camera", "nano-banana", { input: { refImages: [PNG], resolution: "HD", ratio: "1:1", angleMetadata: turned } },
      "/v1/images/edits", [
        ["model", "nano-banana-hd"], ["prompt", "a cat"], ["n", "1"], ["response_format", "url"], ["aspect_ratio", "1:1"], ["denoising_strength", "0.78"],
        ["image", "input_0.png", ...png], ["angle_parameters", JSON.stringify(turned)],
      ]],
    ["a generic edit model with an empty prompt", "flux-edit", { input: { refImages: [PNG], prompt: "" } },
      "/v1/images/edits", [["model", "flux-edit"], ["prompt", "enhance"], ["n", "1"], ["response_format", "url"], ["image", "input_0.png", ...png]]],
    ["qwen image edit with an empty prompt", "qwen-image-edit", { input: { refImages: [PNG], prompt: "  ", ratio: "9:16" } },
      "/v1/images/edits", [["model", "qwen-image-edit"], ["prompt", "请根据参考图编辑"], ["size", "1024x1792"], ["n", "1"], ["image", "qwen_edit_0.png", ...png]]],
    ["nano-banana-2 with the default angle and a mask", "nano-banana-2", { input: { refImages: [PNG], markerMasks: [MASK], angleMetadata: { rotation: 0, tilt: 0, scale: 1 } } },
      "/v1/images/edits", [
        ["model", "nano-banana-2"], ["prompt", "a cat"], ["response_format", "url"], ["image_size", "2K"],
        ["image", "input_0.png", ...png], ["mask", "mask.png", ...png], ["angle_parameters", JSON.stringify({ rotation: 0, tilt: 0, scale: 1 })],
      ]],
    ["flux kontext", "flux-kontext-pro", { config: { modelName: "flux-wire" }, input: { refImages: [PNG, PNG] } },
      "/v1/images/edits", [["model", "flux-wire"], ["prompt", "a cat"], ["image", "flux_ref_0.png", ...png], ["image", "flux_ref_1.png", ...png]]],
  ])("%s", async (_case, model, run, path, parts) => {
    const request = await sent(model, run);
    expect(request.path).toBe(path);
    expect(layout(request.parts)).toEqual(parts);
    for (const part of request.parts.filter((p) => p.filename)) expect(part.base64).toBe(PNG_BASE64);
    expect(logged.filter((l) => l.includes(PNG_BASE64))).toEqual([]);
  });

  it("sends the request without a mask that does not decode", async () => {
    const request = await sent("nano-banana-2", { input: { refImages: [PNG], markerMasks: [{ ...MASK, mask: "not base64!" }] } });
    expect(request.parts.map((p) => p.name)).toEqual(["model", "prompt", "response_format", "image_size", "image"]);
    expect(logged.filter((l) => l.startsWith("[Generation] ❌ 添加蒙版失败:"))).toHaveLength(1);
  });

  it("gives an architecture scene a stronger redraw", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const request = await sent("nano-banana-2", { input: { refImages: [PNG], angleMetadata: { rotation: 0, tilt: 20, scale: 1, sceneMode: "architecture" } } });
    expect(Number(request.parts.find((p) => p.name === "denoising_strength")?.value)).toBeCloseTo(0.825, 10);
  });

  const five = [PNG, WEB, PNG, WEB, PNG];
  it.each<[string, string, Run, string, unknown]>([
    ["jimeng compositions", "jimeng-4.0", { input: { refImages: [PNG, WEB], ratio: "4:3", resolution: "2K" } }, "/v1/images/compositions",
      { model: "jimeng-4.0", prompt: "a cat", images: [PNG, WEB], ratio: "4:3", resolution: "2k", response_format: "url" }],
    ["grok with the first four references", "grok-4.2-image", { input: { refImages: five, prompt: "", ratio: "2:3" } }, "/v1/chat/completions", {
      model: "grok-4.2-image", stream: false, aspect_ratio: "2:3",
      messages: [{ role: "user", content: [
        { type: "text", text: "参考上图修改\n\n请忽略参考图原始比例，按 2:3 比例输出图片。" },
        ...five.slice(0, 4).map((url) => ({ type: "image_url", image_url: { url } })),
      ] }],
    }],
    ["seedream reading a web image in", "seedream-4.0", { input: { refImages: [SERVED] } }, "/api/v3/images/generations",
      expect.objectContaining({ image: expect.stringMatching(/^data:image\/png;base64,/) })],
    ["seedream with several images", "seedream-4.0", { input: { refImages: [PNG, PNG] } }, "/api/v3/images/generations", expect.objectContaining({ image: [PNG, PNG] })],
    ["grsai", "grsai-nano-banana-pro", { config: { modelName: "nano-banana-pro" }, input: { refImages: [WEB, PNG], ratio: "16:9" } }, "/v1/draw/nano-banana",
      { model: "nano-banana-pro", prompt: "a cat", aspectRatio: "16:9", imageSize: "2K", webHook: "-1", shutProgress: true, urls: [WEB, PNG] }],
  ])("%s", async (_case, model, run, path, json) => {
    const request = await sent(model, run);
    expect([request.path, request.json]).toEqual([path, json]);
  });

  it.each<[string, Run, string, unknown]>([
    ["edits up to four references", { settings: { promptExtend: false, imageCount: 2 }, input: { refImages: five } }, "/api/v1/services/aigc/image-generation/generation",
      { size: "1280*1280", enable_interleave: false, watermark: false, prompt_extend: false, n: 2 }],
    ["edits on the multimodal endpoint with async off", { settings: { useAsyncMode: false, audioDescription: "rain" }, input: { refImages: [PNG] } },
      "/api/v1/services/aigc/multimodal-generation/generation", { size: "1280*1280", enable_interleave: false, watermark: false, prompt_extend: true, n: 4 }],
    ["interleaves with the first reference only", { settings: { enableInterleave: true }, input: { refImages: five } }, "/api/v1/services/aigc/image-generation/generation",
      { size: "1280*1280", enable_interleave: true, watermark: false, n: 1, max_images: 5 }],
  ])("official wan image %s", async (_case, run, path, parameters) => {
    const request = await sent("wan-2.6-image-official", { ...run, input: { baseUrl: fakeScope.endpoints.dashscope, ...run.input } });
    const json = request.json as { parameters: unknown; input: { messages: { content: Record<string, string>[] }[] } };
    expect([request.path, json.parameters]).toEqual([path, parameters]);
    const content = json.input.messages[0]!.content;
    const refs = run.input?.refImages ?? [];
    const count = run.settings?.enableInterleave ? 1 : Math.min(4, refs.length);
    expect(content.slice(1)).toEqual(refs.slice(0, count).map((image) => ({ image })));
    expect(content[0]).toEqual({ text: run.settings?.audioDescription ? "a cat\n\n【音频参考】rain" : "a cat" });
  });

  it("official gemini inlines up to fourteen references", async () => {
    const google = fakeScope.endpoints.GEMINI_API_BASE_URL;
    const request = await sent("gemini-3-pro-image-official", { input: { baseUrl: google, refImages: Array<string>(15).fill(PNG) } });
    const parts = (request.json as { contents: { parts: unknown[] }[] }).contents[0]!.parts;
    expect(parts).toEqual([{ text: "a cat" }, ...Array<unknown>(14).fill({ inline_data: { mime_type: "image/png", data: PNG_BASE64 } })]);
  });

  it("passes a reference it cannot read on to the run", async () => {
    await expect(buildGenerationRequest(inputFor("gpt-image", { input: { refImages: ["content_ref:gone"] } }))).rejects.toThrow("content_ref 不存在: gone");
    expect(await fakeScope.requests()).toEqual([]);
  });
});
