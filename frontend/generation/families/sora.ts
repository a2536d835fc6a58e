// Sora, the video family of last resort: OpenAI's own API takes a multipart form, relays JSON.
import { OPENAI_API_HOST } from "../endpoints";
import { toRequestBlob, toRequestImage } from "../requestMedia";
import type { RequestFamily } from "../runTypes";
import { durationSeconds, setting, wireModel } from "./videoValues";

const SIZES: Readonly<Record<string, { hd: string; sd: string }>> = {
  "9:16": { hd: "1080x1920", sd: "720x1280" },
  "16:9": { hd: "1920x1080", sd: "1280x720" },
};

export const sora: RequestFamily = {
  name: "sora",
  takes: () => true,
  build: async (input) => {
    const orientation = input.ratio === "9:16" ? "9:16" : "16:9";
    const hd = input.currentModel === "sora-2-pro" && input.node.settings.isHD === true;
    const model = wireModel(input, "sora-2");
    const seconds = String(durationSeconds(input));
    const first = input.hasReferenceImage ? input.refImages[0] : undefined;
    if (input.prompt.length > 5000) console.warn(`[Sora] 提示词超过 5000 字符 (${input.prompt.length})，服务可能拒绝`);
    if (input.baseUrl.includes(OPENAI_API_HOST)) {
      const form = new FormData();
      form.append("model", model);
      form.append("prompt", input.prompt);
      form.append("size", SIZES[orientation]![hd ? "hd" : "sd"]);
      form.append("seconds", seconds);
      if (hd) form.append("quality", "hd");
      if (first) {
        const blob = await toRequestBlob(first, input);
        form.append("input_reference", blob, "ref.png");
        form.append("image", blob, "ref.png");
      }
      return { endpoint: `${input.baseUrl}/videos`, payload: form, useMultipart: true };
    }
    const payload: Record<string, unknown> = { model, prompt: input.prompt, aspect_ratio: orientation, duration: seconds };
    if (hd) payload.hd = true;
    const character = setting(input, "characterId");
    if (character) payload.character = character;
    if (first) payload.images = [await toRequestImage(first, input)];
    return { endpoint: `${input.baseUrl}/v2/videos/generations`, payload, useMultipart: false };
  },
};
