// Grsai's nano-banana draw endpoint.
import { isGrsaiModel } from "../modelFamilies";
import type { RequestFamily } from "../runTypes";
import { inlineImages, referencesOf, wireModel, withoutTrailingSlash } from "./imageShared";

const MAX_GRSAI_REFERENCES = 14;

export const grsai: RequestFamily = {
  name: "grsai",
  takes: ({ currentModel }) => isGrsaiModel(currentModel),
  build: async (input) => {
    const refs = referencesOf(input);
    const urls = refs.length > 0 ? await inlineImages(refs.slice(0, MAX_GRSAI_REFERENCES)) : undefined;
    const { resolution } = input;
    return {
      endpoint: `${withoutTrailingSlash(input.baseUrl)}/v1/draw/nano-banana`,
      payload: {
        model: wireModel(input, "nano-banana-fast"),
        prompt: input.prompt.trim(),
        aspectRatio: input.ratio === "Auto" ? "auto" : input.ratio,
        imageSize: resolution === "1K" || resolution === "4K" ? resolution : "2K",
        webHook: "-1",
        shutProgress: true,
        ...(urls && { urls }),
      },
      useMultipart: false,
    };
  },
};
