// Seedream: generations with the references as data URLs, the answer as Base64.
import { isSeedreamApiModel, isSeedreamModel } from "../modelFamilies";
import type { RequestFamily } from "../runTypes";
import { dataUrlImages, referencesOf, wireModel, withoutTrailingSlash } from "./imageShared";
import { seedreamSize } from "./imageSizes";

const MAX_SEEDREAM_REFERENCES = 14;

export const seedream: RequestFamily = {
  name: "seedream",
  takes: ({ currentModel }) => isSeedreamModel(currentModel),
  build: async (input) => {
    const path = isSeedreamApiModel(input.currentModel) ? "/v1/images/generations" : "/api/v3/images/generations";
    const images = await dataUrlImages(referencesOf(input).slice(0, MAX_SEEDREAM_REFERENCES));
    return {
      endpoint: `${withoutTrailingSlash(input.baseUrl)}${path}`,
      payload: {
        model: wireModel(input, input.currentModel.replace(/-api$/, "")),
        prompt: input.prompt.trim(),
        size: seedreamSize(input.ratio, input.resolution),
        sequential_image_generation: "disabled",
        response_format: "b64_json",
        watermark: false,
        ...(images.length > 0 && { image: images.length === 1 ? images[0] : images }),
      },
      useMultipart: false,
    };
  },
};
