// @vitest-environment node
import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeRequest } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { contentStore, createRef } from "../../media/contentStore";
import { saveStoredFile } from "../../media/storedFile";
import { describeImage, fakeImage } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";
import { buildGenerationRequest } from "../buildGenerationRequest";
import { OPENAI_API_BASE_URL } from "../endpoints";
import { requestBody } from "../runInputs";
import type { GenerationRequest, GenerationRequestInput } from "../runTypes";
import { drawFrame, loadFrame } from "./frameCanvas";
import { shrinkForVeo, VEO_IMAGE_LIMIT } from "./veoRelay";
import { fitWanSides } from "./wan26";

// jsdom draws nothing: frames are the fake images whose bytes name their size, and a redraw
// writes a new fake image tagged with its type and quality.
vi.mock("./frameCanvas", () => ({ loadFrame: vi.fn(), drawFrame: vi.fn() }));
// The Vidu compressor needs a canvas; here it only marks what passed through it.
vi.mock("../../media/compressors", async (original) => ({
  ...(await original<typeof import("../../media/compressors")>()),
  compressImageForVidu: vi.fn(async (url: string) => `vidu(${url})`),
}));
const fakeLoad = async (src: string) => ({ ...(await describeImage(src)), source: {} as CanvasImageSource, close: vi.fn() });
const fakeDraw = (_image: unknown, width: number, height: number, type: string, quality?: number) =>
  fakeImage(width, height, { mime: type, tag: `q=${quality ?? "-"};` });

const relay = () => fakeScope.endpoints.DEFAULT_BASE_URL;
/** The fake server's one small PNG, a plain http image link. */
const pngLink = () => `${fakeScope.origin}/media/image.png`;
const small = (tag = "") => fakeImage(640, 360, { tag });
/** The same PNG as a data URL, and its bare base64. */
const PNG_BASE64 = readFileSync("e2e/fakes/media/image.png").toString("base64");
const pngData = `data:image/png;base64,${PNG_BASE64}`;

interface Case {
  model: string;
  settings?: Record<string, unknown>;
  ratio?: string;
  resolution?: string;
  refs?: string[];
  frames?: { veo_start?: string; veo_end?: string };
  config?: Partial<ModelConfig>;
  baseUrl?: string;
  nodes?: NodeRecord[];
  connections?: ConnectionRecord[];
  prompt?: string;
  globalApiKey?: string;
}

function input(c: Case): GenerationRequestInput {
  const node: NodeRecord = {
    id: "gen", type: "gen-video", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: "Gen", settings: { model: c.model, ...c.settings },
  };
  const refImages = c.refs ?? [];
  return {
    node, currentModel: c.model, config: c.config ? { id: c.model, provider: "P", modelName: "", type: "Video", key: "sk", url: relay(), ...c.config } : undefined,
    baseUrl: c.baseUrl ?? relay(), prompt: c.prompt ?? "a cat walks", ratio: c.ratio ?? "Auto", resolution: c.resolution ?? "Auto", refImages,
    hasReferenceImage: refImages.length > 0, isVideoGeneration: true, isMidjourney: c.model.includes("mj"), isJimeng: false, isNanoBanana2: false,
    taskId: "run-1", apiKey: "sk-run", globalApiKey: c.globalApiKey,
    getConnectedImageForInput: (_id, port) => (c.frames as Record<string, string> | undefined)?.[port] ?? null,
    setHistory: vi.fn(), updateNode: vi.fn(), nodes: c.nodes ?? [node], connections: c.connections ?? [], angleMetadata: null, markerMasks: [],
  };
}

async function build(c: Case): Promise<GenerationRequest> {
  const request = await buildGenerationRequest(input(c));
  if (!request) throw new Error("the family refused");
  return request;
}

/** Sends the built request to the fake server as the engine would and answers what arrived. */
async function wire(c: Case): Promise<FakeRequest> {
  const request = await build(c);
  await fakeScope.clearRequests();
  const headers: Record<string, string> = request.useMultipart ? {} : { "Content-Type": "application/json" };
  await fetch(request.endpoint, { method: "POST", headers, body: requestBody(request.payload) });
  const [arrived] = await fakeScope.requests();
  if (!arrived) throw new Error("nothing arrived");
  return arrived;
}

beforeEach(() => {
  vi.mocked(loadFrame).mockReset().mockImplementation(fakeLoad);
  vi.mocked(drawFrame).mockReset().mockImplementation(fakeDraw);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("text runs: each family's endpoint and payload", () => {
  it.each<[string, Case, string, Record<string, unknown>]>([
    ["Veo official at 1080P forces eight seconds and widens 1:1", { model: "veo-3.1-official", ratio: "1:1", resolution: "1080P", settings: { duration: "6s" } },
      "/v1beta/models/veo-3.1-generate-preview:predictLongRunning",
      { instances: [{ prompt: "a cat walks" }], parameters: { aspectRatio: "16:9", resolution: "1080p", durationSeconds: 8 } }],
    ["Veo official at 720P sends no resolution; the entry names the model", { model: "veo-3.1-fast-official", ratio: "3:4", resolution: "720P", settings: { duration: "6s" }, config: { modelName: "veo-3.1-fast-generate-preview" } },
      "/v1beta/models/veo-3.1-fast-generate-preview:predictLongRunning",
      { instances: [{ prompt: "a cat walks" }], parameters: { aspectRatio: "9:16", durationSeconds: 6 } }],
    ["Veo official with an unreadable ratio and no duration", { model: "veo-3.1-official", ratio: "wide", resolution: "4K", settings: { duration: "xs" } },
      "/v1beta/models/veo-3.1-generate-preview:predictLongRunning",
      { instances: [{ prompt: "a cat walks" }], parameters: { resolution: "4k", durationSeconds: 8 } }],
    ["Veo relay pro text at 4K; 1:1 goes upright here", { model: "google-veo3.1-pro", ratio: "1:1", resolution: "4K" }, "/v2/videos/generations",
      { model: "veo3.1-pro-4k", prompt: "a cat walks", enhance_prompt: false, aspect_ratio: "9:16", resolution: "4K" }],
    ["Veo relay text at 1080P upsamples", { model: "veo3.1", ratio: "21:9", resolution: "1080P" }, "/v2/videos/generations",
      { model: "veo3.1-components", prompt: "a cat walks", enhance_prompt: false, aspect_ratio: "16:9", enable_upsample: true }],
    ["Veo relay fast", { model: "veo3.1-fast", ratio: "9:16", resolution: "4K" }, "/v2/videos/generations",
      { model: "veo3.1-fast", prompt: "a cat walks", enhance_prompt: false, aspect_ratio: "9:16", resolution: "4K" }],
    ["Hailuo 2.3 at Auto sends 768P and the default duration", { model: "hailuo-2.3", ratio: "16:9" }, "/minimax/v1/video_generation",
      { model: "MiniMax-Hailuo-2.3", prompt: "a cat walks", aspect_ratio: "16:9", duration: 6, resolution: "768P" }],
    ["Hailuo 2.3 keeps a chosen resolution", { model: "hailuo-2.3", resolution: "1080P", config: { modelName: "MiniMax-Hailuo-2.3-Fast" } }, "/minimax/v1/video_generation",
      { model: "MiniMax-Hailuo-2.3-Fast", prompt: "a cat walks", duration: 6, resolution: "1080P" }],
    ["Wan 2.6 relay with the audio setting unset asks for audio", { model: "wan-2.6", prompt: "  " }, "/v2/videos/generations",
      { model: "wan2.6-i2v", prompt: "生成视频", resolution: "720P", prompt_extend: true, duration: 5, audio: true }],
    ["Wan 2.6 relay, multi-shot, no audio", { model: "wan-2.6", settings: { wan26MultiShot: true, wan26AudioConfig: "none", wan26Resolution: "1080P", duration: "10s" } }, "/v2/videos/generations",
      { model: "wan2.6-i2v", prompt: "a cat walks", resolution: "1080P", prompt_extend: true, duration: 10, shot_type: "multi", audio: false }],
    ["Wan 2.6 official sends no audio field", { model: "wan-2.6-official" }, "/api/v1/services/aigc/video-generation/video-synthesis",
      { model: "wan2.6-i2v-flash", input: { prompt: "a cat walks" }, parameters: { resolution: "720P", prompt_extend: true, duration: 2 } }],
    ["Wan 2.6 official turned silent", { model: "wan-2.6-official", settings: { wan26AudioConfig: "none", wan26MultiShot: true } }, "/api/v1/services/aigc/video-generation/video-synthesis",
      { model: "wan2.6-i2v-flash", input: { prompt: "a cat walks" }, parameters: { resolution: "720P", prompt_extend: true, duration: 2, shot_type: "multi", audio: false } }],
    ["Vidu 2.0 at 10s is held to 8", { model: "vidu-2.0", settings: { duration: "10s" }, config: { modelName: "vidu2.0" } }, "/vidu/v2/text2video",
      { model: "vidu2.0", prompt: "a cat walks", duration: 8, seed: 0, aspect_ratio: "16:9", resolution: "720p", movement_amplitude: "auto", off_peak: false }],
    ["Vidu Q3 pro takes 16s", { model: "vidu-q3-pro", settings: { duration: "16s", resolution: "1080p" }, ratio: "9:16" }, "/vidu/v2/text2video",
      { model: "viduq2", prompt: "a cat walks", duration: 16, seed: 0, aspect_ratio: "9:16", resolution: "1080p", movement_amplitude: "auto", off_peak: false }],
    ["Vidu with another wire model adds a style; no number gives 5", { model: "vidu-q2", settings: { duration: "long" }, config: { modelName: "vidu1.5" }, prompt: "" }, "/vidu/v2/text2video",
      { model: "vidu1.5", prompt: "生成视频", duration: 5, seed: 0, aspect_ratio: "16:9", resolution: "720p", movement_amplitude: "auto", off_peak: false, style: "general" }],
    ["MJ video without references sends an empty image", { model: "mj-video", prompt: " go " }, "/fast/mj/submit/video", { prompt: "go", motion: "low", image: "" }],
    ["MJ video in relax mode", { model: "mj-video", settings: { mjMode: "relax", mjMotion: "high" } }, "/relax/mj/submit/video", { prompt: "a cat walks", motion: "high", image: "" }],
    ["Sora on a relay: 4:3 becomes 16:9", { model: "sora-2", ratio: "4:3", settings: { characterId: "ch-1" } }, "/v2/videos/generations",
      { model: "sora-2", prompt: "a cat walks", aspect_ratio: "16:9", duration: "5", character: "ch-1" }],
    ["Sora 2 pro HD on a relay", { model: "sora-2-pro", ratio: "9:16", settings: { isHD: true, duration: "15s" } }, "/v2/videos/generations",
      { model: "sora-2", prompt: "a cat walks", aspect_ratio: "9:16", duration: "15", hd: true }],
    ["any other video model goes the Sora way", { model: "some-video", ratio: "Auto" }, "/v2/videos/generations",
      { model: "sora-2", prompt: "a cat walks", aspect_ratio: "16:9", duration: "5" }],
  ])("%s", async (_name, c, path, payload) => {
    const arrived = await wire(c);
    expect(arrived.family).toBe("relay");
    expect(arrived.path).toBe(path);
    expect(arrived.json).toEqual(payload);
  });
});

describe("Veo relay images", () => {
  it.each<[string, Case, string, number]>([
    ["pro with one reference at 4K", { model: "google-veo3.1-pro", resolution: "4K", refs: [small()] }, "veo3.1-pro-4k", 1],
    ["pro with two references at 4K", { model: "google-veo3.1-pro", resolution: "4K", refs: [small("a"), small("b")] }, "veo3.1-components-4k", 2],
    ["at most three references", { model: "veo3.1", refs: [small("a"), small("b"), small("c"), small("d")] }, "veo3.1-components", 3],
    ["frames, not pro, start and end", { model: "veo3.1", settings: { veoFramesMode: true }, frames: { veo_start: small("s"), veo_end: small("e") }, refs: [small("r")] }, "veo3.1", 2],
    ["frames, pro, end only at 4K", { model: "google-veo3.1-pro", resolution: "4K", settings: { veoFramesMode: true }, frames: { veo_end: small("e") } }, "veo3.1-pro-4k", 1],
    ["frames ignored outside frames mode", { model: "veo3.1", frames: { veo_start: small("s") }, refs: [small("r")] }, "veo3.1-components", 1],
  ])("%s", async (_name, c, model, count) => {
    const { payload } = await build(c);
    expect(payload).toMatchObject({ model });
    expect((payload as { images: string[] }).images).toHaveLength(count);
  });

  it("sends frames start first, as they came", async () => {
    const { payload } = await build({ model: "veo3.1", settings: { veoFramesMode: true }, frames: { veo_start: small("s"), veo_end: small("e") } });
    expect((payload as { images: string[] }).images).toEqual([small("s"), small("e")]);
  });

  it("reads content references from the content store, and fails on a missing one", async () => {
    const stored = createRef(await contentStore.store(small("stored")));
    expect(((await build({ model: "veo3.1", refs: [stored] })).payload as { images: string[] }).images).toEqual([small("stored")]);
    await expect(build({ model: "veo3.1", refs: ["content_ref:gone"] })).rejects.toThrow("content_ref 不存在: gone");
  });

  it("lets the fast tier keep image links, or the source node's original link", async () => {
    const link = pngLink();
    expect((await build({ model: "veo3.1-fast", refs: [link] })).payload).toMatchObject({ images: [link] });
    const shown = "blob:http://page/1234";
    const source: NodeRecord = { id: "in", type: "input-image", x: 0, y: 0, width: 1, height: 1, content: shown, prompt: "", nodeName: "in", settings: { originalUrl: "https://cdn.example/cat.JPG?x=1" } };
    const c: Case = { model: "veo3.1-fast", refs: [shown], connections: [{ id: "c", from: "in", to: "gen" }] };
    c.nodes = [input(c).node, source];
    expect((await build(c)).payload).toMatchObject({ images: ["https://cdn.example/cat.JPG?x=1"] });
  });

  it.each([
    ["an unknown scheme", "ftp://files.example/cat.png", "不支持的图片格式: ftp://files.example/cat.png"],
    ["a long unknown text, cut to 50 characters", `x${"y".repeat(80)}`, `不支持的图片格式: x${"y".repeat(49)}`],
  ])("refuses %s", async (_name, ref, message) => {
    await expect(build({ model: "veo3.1", refs: [ref] })).rejects.toThrow(new Error(message));
  });

  it("refuses data that is not an image for the models that need base64", async () => {
    await expect(build({ model: "veo3.1", refs: ["data:text/plain;base64,QUJD", small()] })).rejects.toThrow("图片格式错误：1 张图片不是base64格式");
  });
});

describe("shrinking Veo images below 5 MiB", () => {
  const big = fakeImage(4000, 3000, { length: VEO_IMAGE_LIMIT + 10 });
  /** Redraws are this long at each quality; the 0.8-of-the-sides redraw is `last` long. */
  function lengths(byQuality: (q: number) => number, last = 100) {
    vi.mocked(drawFrame).mockImplementation((_i, w, h, type, quality) => {
      const length = w === 4000 ? byQuality(quality ?? 1) : last;
      return fakeImage(w, h, { mime: type, length, tag: `q=${quality};` });
    });
  }

  it("passes data that fits untouched", async () => {
    const fits = fakeImage(10, 10, { length: VEO_IMAGE_LIMIT - 8 });
    expect((await shrinkForVeo(fits)) === fits).toBe(true);
    expect(drawFrame).not.toHaveBeenCalled();
  });

  it("lowers the quality by 0.1 from 0.9 until the JPEG fits", async () => {
    lengths((q) => (q > 0.65 ? VEO_IMAGE_LIMIT + 1 : 1000));
    const out = await shrinkForVeo(big);
    expect(vi.mocked(drawFrame).mock.calls.map((c) => c[4])).toEqual([0.9, 0.8, 0.7, 0.6]);
    expect(await describeImage(out)).toMatchObject({ width: 4000, height: 3000, mime: "image/jpeg" });
  });

  it("after 0.3 redraws once at 0.8 of the sides as JPEG 0.8, and sends that even when still too long", async () => {
    lengths(() => VEO_IMAGE_LIMIT + 1, VEO_IMAGE_LIMIT + 1);
    const out = await shrinkForVeo(big);
    const calls = vi.mocked(drawFrame).mock.calls.map((c) => [c[1], c[2], c[4]]);
    expect(calls).toEqual([...[0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3].map((q) => [4000, 3000, q]), [3200, 2400, 0.8]]);
    expect(await describeImage(out)).toMatchObject({ width: 3200, height: 2400 });
    expect(console.warn).toHaveBeenCalled();
  });

  it("fails on a redraw that is not an image, and keeps the data when the redraw itself fails", async () => {
    vi.mocked(drawFrame).mockReturnValue("data:,");
    await expect(shrinkForVeo(big)).rejects.toThrow("压缩后的图片格式不正确");
    vi.mocked(drawFrame).mockImplementation(() => {
      throw new Error("no context");
    });
    expect((await shrinkForVeo(big)) === big).toBe(true);
    vi.mocked(loadFrame).mockRejectedValueOnce(new Error("Image load failed"));
    expect((await shrinkForVeo(big)) === big).toBe(true);
  });
});

describe("Hailuo images", () => {
  it.each<[string, Case, Record<string, unknown>]>([
    ["one reference becomes the first frame", { model: "hailuo-2.3", refs: [small("r"), small("x")] }, { first_frame_image: small("r"), resolution: "768P" }],
    ["2.0 with both frames turns 512P into 768P", { model: "hailuo-2.0", resolution: "512P", settings: { veoFramesMode: true }, frames: { veo_start: small("s"), veo_end: pngLink() } },
      { first_frame_image: small("s"), last_frame_image: pngLink(), resolution: "768P" }],
    ["2.0 with one frame keeps 512P and uses the reference", { model: "hailuo-2.0", resolution: "512P", settings: { veoFramesMode: true }, frames: { veo_start: small("s") }, refs: [pngLink()] },
      { first_frame_image: pngLink(), resolution: "512P" }],
    ["2.3 has no frames mode", { model: "hailuo-2.3", resolution: "1080P", settings: { veoFramesMode: true }, frames: { veo_start: small("s"), veo_end: small("e") } },
      { resolution: "1080P" }],
  ])("%s", async (_name, c, fields) => {
    const { payload } = await build(c);
    expect(payload).toMatchObject(fields);
    if (!("last_frame_image" in fields)) expect(payload).not.toHaveProperty("last_frame_image");
  });
});

describe("Wan 2.6 reference sides", () => {
  it.each([
    ["fits", 640, 360, 640, 360],
    ["too small: scaled up until both sides reach 240", 100, 50, 480, 240],
    ["too large: scaled down until both fit 7680", 9000, 4500, 7680, 3840],
    ["a thin strip is scaled up, then down again", 10000, 100, 7680, 77],
  ])("%s", (_name, w, h, width, height) => {
    expect(fitWanSides(w, h)).toEqual({ width, height });
  });

  it.each<[string, string, (sent: string) => Promise<void>]>([
    ["a fitting data URL goes unchanged", small("keep"), async (sent) => expect(sent).toBe(small("keep"))],
    ["a small image is redrawn as PNG", fakeImage(100, 50), async (sent) => expect(await describeImage(sent)).toMatchObject({ width: 480, height: 240, mime: "image/png" })],
  ])("%s, in both payloads", async (_name, ref, check) => {
    const official = (await build({ model: "wan-2.6-official", refs: [ref] })).payload as { input: { img_url: string } };
    await check(official.input.img_url);
    const viaRelay = (await build({ model: "wan-2.6", refs: [ref] })).payload as { images: string[] };
    expect(viaRelay.images).toHaveLength(1);
    await check(viaRelay.images[0]!);
  });

  it("fails with its text when the reference does not load", async () => {
    await expect(build({ model: "wan-2.6", refs: ["data:image/png;base64,bm90IGFuIGltYWdl"] })).rejects.toThrow(new Error("图片处理失败：无法加载或调整图片"));
  });
});

describe("Sora to OpenAI's own host", () => {
  it.each<[string, Case, [string, string][]]>([
    ["sora-2-pro HD upright", { model: "sora-2-pro", ratio: "9:16", settings: { isHD: true, duration: "25s" } },
      [["model", "sora-2"], ["prompt", "a cat walks"], ["size", "1080x1920"], ["seconds", "25"], ["quality", "hd"]]],
    ["sora-2-pro HD, 3:2 goes wide", { model: "sora-2-pro", ratio: "3:2", settings: { isHD: true, duration: "15s" } },
      [["model", "sora-2"], ["prompt", "a cat walks"], ["size", "1920x1080"], ["seconds", "15"], ["quality", "hd"]]],
    ["sora-2 ignores the HD switch", { model: "sora-2", settings: { isHD: true, duration: "10s" }, config: { modelName: "sora-2-2025" } },
      [["model", "sora-2-2025"], ["prompt", "a cat walks"], ["size", "1280x720"], ["seconds", "10"]]],
  ])("%s: a multipart form in order", async (_name, c, parts) => {
    const arrived = await wire({ ...c, baseUrl: OPENAI_API_BASE_URL });
    expect(arrived.family).toBe("api.openai.com");
    expect(arrived.path).toBe("/v1/videos");
    expect(arrived.parts.map((p) => [p.name, p.value])).toEqual(parts);
  });
});

describe("references through the shared media preparation", () => {
  const inline = { mimeType: "image/png", bytesBase64Encoded: PNG_BASE64 };

  it.each<[string, Case, Record<string, unknown>]>([
    ["the first reference is the image, the next three are assets", { model: "veo-3.1-official", refs: [pngLink(), pngData, pngData, pngData, pngData] },
      { prompt: "a cat walks", image: inline, referenceImages: [1, 2, 3].map(() => ({ image: inline, referenceType: "asset" })) }],
    ["one reference alone", { model: "veo-3.1-official", refs: [pngData] }, { prompt: "a cat walks", image: inline }],
    ["frames replace the references", { model: "veo-3.1-official", settings: { veoFramesMode: true }, frames: { veo_start: pngLink(), veo_end: pngData }, refs: [small()] },
      { prompt: "a cat walks", image: inline, lastFrame: inline }],
    ["an end frame alone", { model: "veo-3.1-official", settings: { veoFramesMode: true }, frames: { veo_end: pngLink() } }, { prompt: "a cat walks", lastFrame: inline }],
  ])("Veo official: %s", async (_name, c, instance) => {
    expect(((await build(c)).payload as { instances: unknown[] }).instances).toEqual([instance]);
  });

  it("Veo official fails when a reference gives no data", async () => {
    await expect(build({ model: "veo-3.1-official", refs: ["data:image/png;base64,"] })).rejects.toThrow("图片处理失败：无法转换为 base64");
  });

  it("Veo relay turns an image link into a data URL for the tiers that need one", async () => {
    expect((await build({ model: "google-veo3.1-pro", refs: [pngLink()] })).payload).toMatchObject({ model: "veo3.1-pro", images: [pngData] });
  });

  it("Sora to OpenAI sends the reference twice as ref.png files after the text parts", async () => {
    const arrived = await wire({ model: "sora-2", baseUrl: OPENAI_API_BASE_URL, refs: [pngLink()], settings: { duration: "5s" } });
    expect(arrived.parts.map((p) => [p.name, p.filename ?? null])).toEqual([
      ["model", null], ["prompt", null], ["size", null], ["seconds", null], ["input_reference", "ref.png"], ["image", "ref.png"],
    ]);
    expect(arrived.parts.slice(4).map((p) => p.base64)).toEqual([PNG_BASE64, PNG_BASE64]);
  });

  it.each<[string, Case, Record<string, unknown>]>([
    ["Sora on a relay keeps an image link", { model: "sora-2", refs: [pngLink(), pngData] }, { images: [pngLink()] }],
    ["MJ video keeps an image link", { model: "mj-video", refs: [pngLink()] }, { image: pngLink() }],
  ])("%s", async (_name, c, fields) => {
    expect((await build(c)).payload).toMatchObject(fields);
  });

  it.each<[string, Case, string, Record<string, unknown>]>([
    ["one reference: img2video without an empty prompt", { model: "vidu-q2", refs: [pngLink()], prompt: " " }, "/vidu/v2/img2video",
      { model: "viduq2", images: [`vidu(${pngLink()})`], duration: 1, seed: 0, resolution: "720p", movement_amplitude: "auto", off_peak: false }],
    ["two references: reference2video", { model: "vidu-q2", refs: [pngLink(), pngData], ratio: "1:1", settings: { duration: "4s" } }, "/vidu/v2/reference2video",
      { model: "viduq2", prompt: "a cat walks", images: [`vidu(${pngLink()})`, `vidu(${pngData})`], duration: 4, seed: 0, aspect_ratio: "1:1", resolution: "720p", movement_amplitude: "auto", off_peak: false }],
    ["both frames: start-end2video", { model: "vidu-q2-turbo", settings: { veoFramesMode: true, duration: "5s" }, frames: { veo_start: pngData, veo_end: pngLink() }, refs: [small()] }, "/vidu/v2/start-end2video",
      { model: "viduq2", images: [`vidu(${pngData})`, `vidu(${pngLink()})`], duration: 5, seed: 0, resolution: "720p", movement_amplitude: "auto", off_peak: false, prompt: "a cat walks" }],
    ["Q3 pro has no frames mode", { model: "vidu-q3-pro", settings: { veoFramesMode: true, duration: "3s" }, frames: { veo_start: pngData, veo_end: pngData }, refs: [pngLink()] }, "/vidu/v2/img2video",
      { model: "viduq2", images: [`vidu(${pngLink()})`], duration: 3, seed: 0, resolution: "720p", movement_amplitude: "auto", off_peak: false, prompt: "a cat walks" }],
  ])("Vidu: %s", async (_name, c, path, payload) => {
    const request = await build(c);
    expect(request.endpoint).toBe(`${relay()}${path}`);
    expect(request.payload).toEqual(payload);
  });
});

describe("Wan 2.6 uploaded audio", () => {
  const audio = () => new File([readFileSync("e2e/fakes/media/audio.mp3")], "voice.mp3", { type: "audio/mpeg" });

  beforeEach(async () => {
    await fakeScope.script({ family: "relay", method: "POST", path: "/v1/uploads", answers: [{ json: { url: "https://files.example/voice.mp3" } }] });
  });

  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["a stored file record", async () => saveStoredFile(audio()), { audio_url: "https://files.example/voice.mp3" }],
    ["a live file", async () => audio(), { audio_url: "https://files.example/voice.mp3" }],
  ])("uploads %s and sends its URL", async (_name, file, fields) => {
    const c: Case = { model: "wan-2.6", settings: { wan26AudioConfig: "upload", wan26AudioFile: await file() } };
    expect((await build(c)).payload).toMatchObject(fields);
    expect((await build({ ...c, model: "wan-2.6-official" })).payload).toMatchObject({ input: fields });
    const uploads = (await fakeScope.requests()).filter((r) => r.path === "/v1/uploads");
    expect(uploads[0]?.parts.map((p) => p.name)).toEqual(["file", "purpose"]);
  });

  it("sends no audio field when the stored file is gone", async () => {
    const { payload } = await build({ model: "wan-2.6", settings: { wan26AudioConfig: "upload", wan26AudioFile: {} } });
    expect(payload).not.toHaveProperty("audio_url");
    expect(payload).not.toHaveProperty("audio");
  });
});
