// Grok video: up to seven reference images; a run without a prompt names each image instead.
import { isGrokVideoModel } from "../modelFamilies";
import { toRequestImage } from "../requestMedia";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import { chosenRatio, durationSeconds, json, refuse, wireModel } from "./videoCommon";

const MAX_IMAGES = 7;

async function build(input: GenerationRequestInput): Promise<GenerationRequest | null> {
  const seconds = durationSeconds(input);
  const payload: Record<string, unknown> = {
    model: wireModel(input, "grok-video-3"),
    prompt: input.prompt,
    ratio: chosenRatio(input, "3:2"),
    resolution: "1080P",
    ...(seconds > 0 && { duration: seconds }),
  };
  if (input.refImages.length > 0) {
    let images: string[];
    try {
      images = await Promise.all(input.refImages.slice(0, MAX_IMAGES).map((ref) => toRequestImage(ref, input)));
    } catch (error) {
      console.error("Grok Image Conversion Failed:", error);
      return refuse(input, "图片处理失败，请检查图片链接或跨域设置");
    }
    payload.images = images;
    if (!input.prompt) payload.prompt = images.map((_, i) => `@img${i + 1} `).join("");
  }
  return json(`${input.baseUrl}/v2/videos/generations`, payload);
}

export const grokVideo: RequestFamily = { name: "grok-video", takes: ({ currentModel }) => isGrokVideoModel(currentModel), build };
