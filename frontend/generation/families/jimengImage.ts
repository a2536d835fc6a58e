// Jimeng image: generations, or compositions over the reference images.
import type { RequestFamily } from "../runTypes";
import { inlineImages, referencesOf, wireModel } from "./imageShared";

const jimengResolution = (resolution: string): string => (resolution === "1K" ? "1k" : resolution === "4K" ? "4k" : "2k");

export const jimengImage: RequestFamily = {
  name: "jimeng-image",
  takes: (input) => input.isJimeng,
  build: async (input) => {
    const resolution = jimengResolution(input.resolution);
    const given = input.ratio || "Auto";
    // Jimeng has no automatic ratio at 2k and 4k.
    const ratio = given === "Auto" && resolution !== "1k" ? "1:1" : given;
    const model = wireModel(input, input.currentModel);
    const prompt = input.prompt.trim();
    const refs = referencesOf(input);
    if (refs.length > 0) {
      const images = await inlineImages(refs);
      return {
        endpoint: `${input.baseUrl}/v1/images/compositions`,
        payload: { model, prompt, images, ratio, resolution, response_format: "url" },
        useMultipart: false,
      };
    }
    return { endpoint: `${input.baseUrl}/v1/images/generations`, payload: { model, prompt, ratio, resolution, response_format: "url" }, useMultipart: false };
  },
};
