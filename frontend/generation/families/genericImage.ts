// Every other image model: an edit over references for the edit family, else generations.
import type { RequestFamily } from "../runTypes";
import { appendAngleStrength, appendFiles, asyncQuery, mergeStoryboard, ratioIsSet, referenceBlobs, referencesOf, wireModel } from "./imageShared";

/** "nano-banana" and other edit models; the newer families with their own builders stay out. */
export function isEditFamilyModel(id: string): boolean {
  return ["banana", "edit", "qwen"].some((word) => id.includes(word))
    && !["nano-banana-2", "gemini-3.1-flash-image-preview", "qwen-image-edit"].some((word) => id.includes(word));
}

export const genericImage: RequestFamily = {
  name: "generic-image",
  takes: () => true,
  build: async (input) => {
    const { currentModel, ratio } = input;
    const edit = isEditFamilyModel(currentModel);
    const refs = referencesOf(input);
    if (edit && refs.length > 0) {
      const blobs = await referenceBlobs(input, refs);
      const form = new FormData();
      form.append("model", input.resolution === "HD" ? "nano-banana-hd" : currentModel);
      form.append("prompt", input.prompt || "enhance");
      form.append("n", "1");
      form.append("response_format", "url");
      if (ratioIsSet(ratio)) form.append("aspect_ratio", ratio);
      appendAngleStrength(form, input);
      appendFiles(form, "image", blobs, (i) => `input_${i}.png`);
      return { endpoint: `${input.baseUrl}/v1/images/edits${asyncQuery(input)}`, payload: form, useMultipart: true };
    }
    const payload = { model: wireModel(input, currentModel), prompt: input.prompt, response_format: "url", ...(ratioIsSet(ratio) && { aspect_ratio: ratio }) };
    return { endpoint: `${input.baseUrl}/v1/images/generations${asyncQuery(input)}`, payload: mergeStoryboard(payload, input.storyboardJsonData), useMultipart: false };
  },
};
