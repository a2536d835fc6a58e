// Nano Banana 2 and the Gemini 3.1 flash image preview on a relay.
import type { RequestFamily } from "../runTypes";
import { appendAngleStrength, appendFiles, appendFirstMask, asyncQuery, mergeStoryboard, ratioIsSet, referenceBlobs, referencesOf, wireModel } from "./imageShared";

const FLASH = "gemini-3.1-flash-image-preview";
const FLASH_MODELS: Readonly<Record<string, string>> = { "512px": `${FLASH}-512px`, "2K": `${FLASH}-2k`, "4K": `${FLASH}-4k` };

export const nanoBanana2: RequestFamily = {
  name: "nano-banana-2",
  takes: (input) => input.isNanoBanana2,
  build: async (input) => {
    const { resolution, ratio } = input;
    const flash = input.currentModel === FLASH;
    const imageSize = flash && resolution === "512px" ? "512px" : resolution === "1K" || resolution === "4K" ? resolution : "2K";
    const model = flash ? FLASH_MODELS[resolution] ?? FLASH : wireModel(input, "nano-banana-2");
    const refs = referencesOf(input);
    if (refs.length === 0) {
      const payload = { model, prompt: input.prompt, response_format: "url", image_size: imageSize, ...(ratioIsSet(ratio) && { aspect_ratio: ratio }) };
      return { endpoint: `${input.baseUrl}/v1/images/generations${asyncQuery(input)}`, payload: mergeStoryboard(payload, input.storyboardJsonData), useMultipart: false };
    }
    const blobs = await referenceBlobs(input, refs);
    const form = new FormData();
    form.append("model", model);
    form.append("prompt", input.prompt);
    form.append("response_format", "url");
    form.append("image_size", imageSize);
    if (ratioIsSet(ratio)) form.append("aspect_ratio", ratio);
    appendAngleStrength(form, input);
    appendFiles(form, "image", blobs, (i) => `input_${i}.png`);
    appendFirstMask(form, input);
    return { endpoint: `${input.baseUrl}/v1/images/edits${asyncQuery(input)}`, payload: form, useMultipart: true };
  },
};
