// Wan 2.6 video: DashScope's own task API for the official entry, the relay's video API else.
// The reference is brought inside the sides the service takes; audio goes up as a file first.
import { loadStoredFile } from "../../media/storedFile";
import { isWan26Model, isWan26OfficialModel } from "../modelFamilies";
import type { GenerationRequestInput, RequestFamily } from "../runTypes";
import { AudioUploader, type AudioSegment } from "../uploads";
import { drawFrame, loadFrame } from "./frameCanvas";
import { durationSeconds, setting, wireModel } from "./videoValues";

export const WAN_MIN_SIDE = 240;
export const WAN_MAX_SIDE = 7680;

/** The sides scaled up until both reach the minimum, then down until both fit the maximum. */
export function fitWanSides(width: number, height: number): { width: number; height: number } {
  let w = width;
  let h = height;
  if (w < WAN_MIN_SIDE || h < WAN_MIN_SIDE) {
    const up = Math.max(WAN_MIN_SIDE / w, WAN_MIN_SIDE / h);
    w = Math.round(w * up);
    h = Math.round(h * up);
  }
  if (w > WAN_MAX_SIDE || h > WAN_MAX_SIDE) {
    const down = Math.min(WAN_MAX_SIDE / w, WAN_MAX_SIDE / h);
    w = Math.round(w * down);
    h = Math.round(h * down);
  }
  return { width: w, height: h };
}

async function wanImage(reference: string): Promise<string> {
  try {
    const image = await loadFrame(reference);
    try {
      const size = fitWanSides(image.width, image.height);
      const resized = size.width !== image.width || size.height !== image.height;
      // A blob URL means nothing to the service: it goes as pixels even when it fits.
      if (resized || reference.startsWith("blob:")) return drawFrame(image, size.width, size.height, "image/png");
      return reference;
    } finally {
      image.close();
    }
  } catch (error) {
    console.error("[Wan 2.6] 图片处理失败:", error instanceof Error ? error.message : String(error));
    throw new Error("图片处理失败：无法加载或调整图片", { cause: error });
  }
}

const UPLOAD_ADVICE = [
  "可能的原因：",
  "1. 第三方代理服务不支持文件上传",
  "2. 需要配置 CORS 跨域访问",
  "",
  "建议解决方案：",
  "• 联系第三方代理服务商询问文件上传接口",
  '• 或使用"自动配音"功能',
  "• 或将音频文件上传到公网（如阿里云 OSS）后提供 URL",
].join("\n");

function segmentOf(value: unknown): AudioSegment | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { startTime, endTime } = value as Record<string, unknown>;
  return typeof startTime === "number" && typeof endTime === "number" ? { startTime, endTime } : undefined;
}

/** The uploaded audio's URL, or nothing when the node takes no uploaded audio. */
async function uploadedAudio(input: GenerationRequestInput): Promise<string | undefined> {
  const settings = input.node.settings;
  if (settings.wan26AudioConfig !== "upload" || !settings.wan26AudioFile) return undefined;
  const file = await loadStoredFile(settings.wan26AudioFile);
  if (!file) {
    console.warn("[Wan 2.6] 上传的音频文件已不可用，不带音频生成");
    return undefined;
  }
  try {
    return await AudioUploader(file, segmentOf(settings.wan26AudioSegment), input.apiKey, input.baseUrl);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    const advice = message.includes("CORS") || message.includes("Failed to fetch") ? UPLOAD_ADVICE : "";
    throw new Error(`音频上传失败: ${message}\n\n${advice}`, { cause: error });
  }
}

export const wan26: RequestFamily = {
  name: "wan-2.6",
  takes: ({ currentModel }) => isWan26Model(currentModel),
  build: async (input) => {
    const prompt = input.prompt.trim() || "生成视频";
    const audioUrl = await uploadedAudio(input);
    const first = input.hasReferenceImage ? input.refImages[0] : undefined;
    const image = first ? await wanImage(first) : undefined;
    const resolution = setting(input, "wan26Resolution") ?? "720P";
    const duration = durationSeconds(input);
    const multiShot = input.node.settings.wan26MultiShot === true;
    const audioSetting = input.node.settings.wan26AudioConfig;

    if (isWan26OfficialModel(input.currentModel)) {
      const parameters: Record<string, unknown> = { resolution, prompt_extend: true, duration };
      if (multiShot) parameters.shot_type = "multi";
      if (audioSetting === "none" && !audioUrl) parameters.audio = false;
      return {
        endpoint: `${input.baseUrl}/api/v1/services/aigc/video-generation/video-synthesis`,
        payload: {
          model: wireModel(input, "wan2.6-i2v-flash"),
          input: { prompt, ...(image && { img_url: image }), ...(audioUrl && { audio_url: audioUrl }) },
          parameters,
        },
        useMultipart: false,
      };
    }
    const payload: Record<string, unknown> = { model: "wan2.6-i2v", prompt, resolution, prompt_extend: true, duration };
    if (multiShot) payload.shot_type = "multi";
    if (image) payload.images = [image];
    if (audioUrl) payload.audio_url = audioUrl;
    else if (audioSetting === "auto" || audioSetting === undefined) payload.audio = true;
    else if (audioSetting === "none") payload.audio = false;
    return { endpoint: `${input.baseUrl}/v2/videos/generations`, payload, useMultipart: false };
  },
};
