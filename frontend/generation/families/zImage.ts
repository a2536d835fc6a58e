// Z-Image: the DashScope official service or a relay's generations endpoint.
import { isZImageOfficialModel } from "../modelFamilies";
import type { RequestFamily } from "../runTypes";
import { asyncQuery, ratioIsSet, wireModel } from "./imageShared";
import { zImageSize } from "./imageSizes";

export const DASHSCOPE_MULTIMODAL_PATH = "/api/v1/services/aigc/multimodal-generation/generation";
export const DASHSCOPE_IMAGE_PATH = "/api/v1/services/aigc/image-generation/generation";

export const zImage: RequestFamily = {
  name: "z-image",
  takes: ({ currentModel }) => currentModel.includes("z-image-turbo") || currentModel.includes("z-image-official"),
  build: (input) => {
    if (isZImageOfficialModel(input.currentModel)) {
      // The official service takes no reference images.
      return Promise.resolve({
        endpoint: `${input.baseUrl}${DASHSCOPE_MULTIMODAL_PATH}`,
        payload: {
          model: "z-image-turbo",
          input: { messages: [{ role: "user", content: [{ text: input.prompt }] }] },
          parameters: { prompt_extend: false, size: zImageSize(input.ratio, input.resolution) },
        },
        useMultipart: false,
      });
    }
    return Promise.resolve({
      endpoint: `${input.baseUrl}/v1/images/generations${asyncQuery(input)}`,
      payload: {
        model: wireModel(input, "z-image-turbo"),
        prompt: input.prompt,
        response_format: "url",
        ...(ratioIsSet(input.ratio) && { aspect_ratio: input.ratio }),
      },
      useMultipart: false,
    });
  },
};
