// Every provider family is reachable: one model id per family, a text-only run (or the least a
// family needs), and the request the builder answers. Shared endpoints are told apart by the
// family's own payload field, so a family swallowed by an earlier one shows up here.
import { describe, expect, test, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import { fakeScope } from "../test-fakes";
import { buildGenerationRequest } from "./buildGenerationRequest";
import type { GenerationRequestInput } from "./runTypes";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL.replace(/\/+$/, "");
// A 1 × 1 PNG: motion control needs an image as bare Base64 of at least 50 characters.
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

function input(model: string, type: string, settings: Record<string, unknown> = {}): GenerationRequestInput {
  const node: NodeRecord = { id: "n1", type, x: 0, y: 0, width: 300, height: 300, content: "", prompt: "a cat", settings: { model, ...settings }, nodeName: "n1" };
  return {
    node, currentModel: model, baseUrl: BASE, prompt: "a cat", ratio: "16:9", resolution: "Auto", refImages: [], hasReferenceImage: false,
    isVideoGeneration: type !== "gen-image", isMidjourney: model.includes("mj") || model.toLowerCase().includes("midjourney"), isJimeng: model.includes("jimeng"),
    isNanoBanana2: model.includes("nano-banana-2") || model.includes("gemini-3.1-flash-image-preview"), taskId: "t1", apiKey: "sk-table",
    getConnectedImageForInput: () => null, setHistory: () => {}, updateNode: () => {}, nodes: [node], connections: [], angleMetadata: null, markerMasks: [],
  };
}

interface Row {
  model: string;
  type?: string;
  settings?: Record<string, unknown>;
  /** Path and query after the base. */
  path: string;
  /** A payload field only this family sends (JSON payloads), or a part name (multipart). */
  field?: [string, unknown];
}

const MOTION = { klingImages: [{ url: PNG }], klingVideoUrl: `${BASE}/media/video.mp4` };

const VIDEO_ROWS: Row[] = [
  { model: "kling-video-v2-6", type: "motion-control", settings: MOTION, path: "/kling/v1/videos/motion-control", field: ["character_orientation", "image"] },
  // Motion control takes only the Kling 2.6 and 3.0 ids; Kling O1 builds its own request.
  { model: "kling-o1", type: "motion-control", path: "/kling/v1/videos/omni-video", field: ["model_name", "kling-video-o1"] },
  { model: "grok-3", path: "/v2/videos/generations", field: ["model", "grok-video-3"] },
  { model: "jimeng-video-3.0", path: "/v1/videos/generations", field: ["model", "jimeng-video-3.0"] },
  { model: "seedance-1-0-pro", path: "/api/v3/contents/generations/tasks", field: ["watermark", false] },
  { model: "seedance-2.0", path: "/zhonglian/api/v1/proxy/ark/contents/generations/tasks", field: ["watermark", false] },
  { model: "kling-o1", path: "/kling/v1/videos/omni-video", field: ["model_name", "kling-video-o1"] },
  { model: "kling-v2-5-turbo", path: "/kling/v1/videos/text2video", field: ["model_name", "kling-v2-5-turbo"] },
  { model: "kling-video-v2-6", path: "/kling/v1/videos/text2video", field: ["model_name", "kling-v2-6"] },
  { model: "kling-v3", path: "/kling/v1/videos/text2video", field: ["model_name", "kling-v3"] },
  { model: "veo-3.1-official", path: "/v1beta/models/veo-3.1-generate-preview:predictLongRunning", field: ["instances", [{ prompt: "a cat" }]] },
  { model: "google-veo3", path: "/v2/videos/generations", field: ["model", "veo3.1-components"] },
  { model: "hailuo-2.3", path: "/minimax/v1/video_generation", field: ["model", "MiniMax-Hailuo-2.3"] },
  { model: "wan-2.6", path: "/v2/videos/generations", field: ["model", "wan2.6-i2v"] },
  { model: "wan-2.6-official", path: "/api/v1/services/aigc/video-generation/video-synthesis", field: ["model", "wan2.6-i2v-flash"] },
  { model: "vidu-q2", path: "/vidu/v2/text2video", field: ["movement_amplitude", "auto"] },
  { model: "mj-video", path: "/fast/mj/submit/video", field: ["motion", "low"] },
  { model: "sora-2", path: "/v2/videos/generations", field: ["model", "sora-2"] },
  // Any other video model is Sora's.
  { model: "some-new-video-model", path: "/v2/videos/generations", field: ["model", "sora-2"] },
];

const IMAGE_ROWS: Row[] = [
  { model: "jimeng-4.5", path: "/v1/images/generations", field: ["resolution", "2k"] },
  { model: "gpt-image", path: "/v1/images/generations?async=true", field: ["quality", "standard"] },
  { model: "flux-kontext", path: "/v1/images/edits", field: ["model", "flux-kontext-pro"] },
  { model: "grok-4.1-image", path: "/v1/chat/completions" },
  { model: "z-image-official", path: "/api/v1/services/aigc/multimodal-generation/generation", field: ["model", "z-image-turbo"] },
  { model: "z-image-turbo", path: "/v1/images/generations?async=true", field: ["model", "z-image-turbo"] },
  { model: "wan-2.6-image-official", path: "/api/v1/services/aigc/image-generation/generation", field: ["model", "wan2.6-image"] },
  { model: "gemini-3.1-flash-image-official", path: "/v1beta/models/gemini-3.1-flash-image-preview:generateContent" },
  { model: "seedream-4.5", path: "/api/v3/images/generations", field: ["sequential_image_generation", "disabled"] },
  { model: "grsai-nano-banana-fast", path: "/v1/draw/nano-banana", field: ["webHook", "-1"] },
  { model: "nano-banana-2", path: "/v1/images/generations?async=true", field: ["image_size", expect.any(String)] },
  { model: "mj-v6", path: "/fast/mj/submit/imagine", field: ["base64Array", []] },
  { model: "nano-banana", path: "/v1/images/generations?async=true", field: ["aspect_ratio", "16:9"] },
];

function fieldOf(payload: FormData | Record<string, unknown>, name: string): unknown {
  return payload instanceof FormData ? payload.get(name) : payload[name];
}

describe("each family takes its model and builds its request", () => {
  test.each([...VIDEO_ROWS.map((r) => ({ ...r, type: r.type ?? "gen-video" })), ...IMAGE_ROWS.map((r) => ({ ...r, type: "gen-image" }))])(
    "$type $model → $path",
    async ({ model, type, settings, path, field }) => {
      const request = await buildGenerationRequest(input(model, type, settings));
      expect(request, "the family refused").not.toBeNull();
      expect(request?.endpoint).toBe(BASE + path);
      if (field) expect(fieldOf(request!.payload, field[0])).toEqual(field[1]);
    },
  );

  test("Qwen image edit is the family that refuses a run without a reference", async () => {
    const run = input("qwen-image-edit", "gen-image");
    const updateNode = vi.fn();
    expect(await buildGenerationRequest({ ...run, updateNode })).toBeNull();
    expect(updateNode).toHaveBeenCalledWith("n1", expect.objectContaining({ isGenerating: false, errorMsg: "需要参考图片" }));
  });
});
