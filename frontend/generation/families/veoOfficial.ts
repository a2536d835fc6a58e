// Veo on Google's own API: one long-running prediction with inline frames or references.
import { blobToDataUrl } from "../../media/blobs";
import { isVeoOfficialModel } from "../modelFamilies";
import { toRequestBlob } from "../requestMedia";
import type { GenerationRequestInput, RequestFamily } from "../runTypes";
import { chosenRatio, connectedFrames, durationSeconds, ratioValue, wireModel } from "./videoValues";

interface InlineImage {
  mimeType: string;
  bytesBase64Encoded: string;
}

async function inlineImage(reference: string, input: GenerationRequestInput): Promise<InlineImage> {
  const blob = await toRequestBlob(reference, input);
  const dataUrl = await blobToDataUrl(blob);
  // The text after the comma: the shared prefix strip hands back the whole URL when it is empty.
  const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1).trim();
  if (!base64) throw new Error("图片处理失败：无法转换为 base64");
  return { mimeType: blob.type || "image/png", bytesBase64Encoded: base64 };
}

/** Google takes only 16:9 and 9:16: other ratios go to the nearer orientation. */
function officialAspect(ratio: string | undefined): string | undefined {
  if (ratio === undefined || ratio === "16:9" || ratio === "9:16") return ratio;
  const value = ratioValue(ratio);
  return value === null ? undefined : value >= 1 ? "16:9" : "9:16";
}

const RESOLUTIONS: Readonly<Record<string, string>> = { "1080P": "1080p", "4K": "4k" };

export const veoOfficial: RequestFamily = {
  name: "veo-official",
  takes: ({ currentModel }) => isVeoOfficialModel(currentModel),
  build: async (input) => {
    const instance: Record<string, unknown> = { prompt: input.prompt };
    const { start, end } = connectedFrames(input);
    if (start) instance.image = await inlineImage(start, input);
    if (end) instance.lastFrame = await inlineImage(end, input);
    const [first, ...others] = input.refImages;
    if (!start && !end && input.hasReferenceImage && first) {
      instance.image = await inlineImage(first, input);
      const extra = others.slice(0, 3);
      if (extra.length > 0) instance.referenceImages = await Promise.all(extra.map(async (r) => ({ image: await inlineImage(r, input), referenceType: "asset" })));
    }
    const parameters: Record<string, unknown> = {};
    const aspectRatio = officialAspect(chosenRatio(input));
    if (aspectRatio) parameters.aspectRatio = aspectRatio;
    const resolution = RESOLUTIONS[input.resolution];
    if (resolution) parameters.resolution = resolution;
    // Google renders 1080p and 4k only at eight seconds.
    parameters.durationSeconds = resolution ? 8 : durationSeconds(input);
    const model = wireModel(input, "veo-3.1-generate-preview");
    return { endpoint: `${input.baseUrl}/v1beta/models/${model}:predictLongRunning`, payload: { instances: [instance], parameters }, useMultipart: false };
  },
};
