// Gemini image official: generateContent with the references inline.
import { blobToDataUrl, parseDataUrl } from "../../media/blobs";
import { isGeminiImageOfficialModel } from "../modelFamilies";
import type { RequestFamily } from "../runTypes";
import { referenceBlobs, referencesOf, wireModel, withoutTrailingSlash } from "./imageShared";

const MAX_GEMINI_REFERENCES = 14;

const geminiImageSize = (resolution: string): string =>
  resolution === "4K" || resolution === "2K" || resolution === "1K" ? resolution : resolution === "512px" ? "512" : "2K";

function inlineData(dataUrl: string): { inline_data: { mime_type: string; data: string } } {
  const mime = parseDataUrl(dataUrl)?.mimeType ?? "image/png";
  return { inline_data: { mime_type: mime, data: dataUrl.slice(dataUrl.indexOf(",") + 1).trim() } };
}

export const geminiImage: RequestFamily = {
  name: "gemini-image-official",
  takes: ({ currentModel }) => isGeminiImageOfficialModel(currentModel),
  build: async (input) => {
    const model = wireModel(input, "gemini-3.1-flash-image-preview");
    const blobs = await referenceBlobs(input, referencesOf(input).slice(0, MAX_GEMINI_REFERENCES));
    const images = await Promise.all(blobs.map(async (blob) => inlineData(await blobToDataUrl(blob))));
    const aspectRatio = input.ratio === "Auto" ? "1:1" : input.ratio;
    // The 2.5 flash model knows no image size.
    const imageConfig = input.currentModel === "gemini-2.5-flash-image-official"
      ? { aspectRatio }
      : { aspectRatio, imageSize: geminiImageSize(input.resolution) };
    return {
      endpoint: `${withoutTrailingSlash(input.baseUrl)}/v1beta/models/${model}:generateContent`,
      payload: {
        contents: [{ role: "user", parts: [{ text: input.prompt }, ...images] }],
        generationConfig: { responseModalities: ["TEXT", "IMAGE"], imageConfig },
      },
      useMultipart: false,
    };
  },
};
