// GPT image: text to image as JSON, edits over references (and an expand mask) as multipart.
import { makeImageSquare } from "../../media/markerMask";
import type { RequestFamily } from "../runTypes";
import { appendFiles, appendFirstMask, asyncQuery, referenceBlobs, referencesOf, textSetting, wireModel } from "./imageShared";
import { gptImageSize } from "./imageSizes";

async function squared(blob: Blob): Promise<Blob> {
  try {
    return await makeImageSquare(blob);
  } catch (error) {
    console.warn("[Generation] 转换正方形失败，使用原图:", error);
    return blob;
  }
}

export const gptImage: RequestFamily = {
  name: "gpt-image",
  takes: ({ currentModel }) => currentModel.includes("gpt-image") || currentModel.includes("gpt-4o-image"),
  build: async (input) => {
    const model = wireModel(input, input.currentModel);
    const size = gptImageSize(input.ratio);
    const quality = textSetting(input, "gptImageQuality", "standard");
    const refs = referencesOf(input);
    if (refs.length === 0) {
      return {
        endpoint: `${input.baseUrl}/v1/images/generations${asyncQuery(input)}`,
        payload: { model, prompt: input.prompt, n: 1, size, quality, response_format: "url" },
        useMultipart: false,
      };
    }
    const blobs = await referenceBlobs(input, refs);
    // The expand composite must keep its shape so that its mask still lines up.
    const images = input.expandMode ? blobs : await Promise.all(blobs.map(squared));
    const form = new FormData();
    form.append("model", model);
    form.append("prompt", input.prompt);
    form.append("n", "1");
    form.append("response_format", "url");
    form.append("size", size);
    form.append("quality", quality);
    appendFiles(form, "image", images, (i) => `input_${i}.png`);
    appendFirstMask(form, input);
    return { endpoint: `${input.baseUrl}/v1/images/edits${asyncQuery(input)}`, payload: form, useMultipart: true };
  },
};
