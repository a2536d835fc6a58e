// Vidu: start-end frames, one image, references or text, each on its own path.
import { getDefaultDurationForModel, isViduModel, supportsStartEndFrames } from "../modelFamilies";
import { toViduImage } from "../requestMedia";
import type { GenerationRequestInput, RequestFamily } from "../runTypes";
import { chosenRatio, connectedFrames, setting, wireModel } from "./videoValues";

/** The models that take no `style` on text runs. */
const WITHOUT_STYLE = new Set(["viduq2", "vidu2.0", "viduq2-pro", "viduq2-turbo", "viduq2-pro-fast", "viduq3-pro"]);

function maxDuration(model: string, id: string): number {
  if (model === "viduq3-pro" || id === "vidu-q3-pro") return 16;
  if (model === "vidu2.0" || id === "vidu-2.0") return 8;
  return 10;
}

function viduDuration(input: GenerationRequestInput, model: string): number {
  const text = setting(input, "duration") ?? getDefaultDurationForModel(input.currentModel);
  const parsed = parseInt(text.replace("s", ""), 10);
  const seconds = Number.isNaN(parsed) ? 5 : parsed;
  return Math.min(Math.max(seconds, 1), maxDuration(model, input.currentModel));
}

export const vidu: RequestFamily = {
  name: "vidu",
  takes: ({ currentModel }) => isViduModel(currentModel),
  build: async (input) => {
    const model = wireModel(input, "viduq2");
    const duration = viduDuration(input, model);
    const resolution = setting(input, "resolution") ?? "720p";
    const tail = { resolution, movement_amplitude: "auto", off_peak: false };
    const prompt = input.prompt.trim();
    const promptOrDefault = prompt || "生成视频";
    const aspect_ratio = chosenRatio(input) ?? "16:9";
    const toImages = (refs: string[]) => Promise.all(refs.map((r) => toViduImage(r, input)));
    const framed = (path: string, images: string[]) => ({
      endpoint: `${input.baseUrl}/vidu/v2/${path}`,
      payload: { model, images, duration, seed: 0, ...tail, ...(prompt && { prompt }) },
      useMultipart: false,
    });

    const { start, end } = supportsStartEndFrames(input.currentModel) ? connectedFrames(input) : {};
    if (start && end) return framed("start-end2video", await toImages([start, end]));
    if (input.hasReferenceImage) {
      const images = await toImages(input.refImages.slice(0, 7));
      if (input.refImages.length === 1) return framed("img2video", images);
      return {
        endpoint: `${input.baseUrl}/vidu/v2/reference2video`,
        payload: { model, prompt: promptOrDefault, images, duration, seed: 0, aspect_ratio, ...tail },
        useMultipart: false,
      };
    }
    const payload: Record<string, unknown> = { model, prompt: promptOrDefault, duration, seed: 0, aspect_ratio, ...tail };
    if (!WITHOUT_STYLE.has(model)) payload.style = "general";
    return { endpoint: `${input.baseUrl}/vidu/v2/text2video`, payload, useMultipart: false };
  },
};
