// The request of a run, built by the first provider family that takes the model. The table
// keeps the families' order: video families first, then the image families.
import { EARLY_VIDEO_FAMILIES } from "./families/earlyVideoFamilies";
import { IMAGE_FAMILIES } from "./families/imageFamilies";
import { LATER_VIDEO_FAMILIES } from "./families/laterVideoFamilies";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "./runTypes";

export type { RequestFamily } from "./runTypes";

export const GPT_IMAGE_SIZES: Readonly<Record<string, string>> = {
  "1:1": "1024x1024", "16:9": "1792x1024", "21:9": "1792x1024", "4:3": "1536x1024", "3:2": "1536x1024",
  "9:16": "1024x1792", "3:4": "1024x1536", "2:3": "1024x1536", Auto: "1024x1024",
};
export const gptImageSize = (ratio: string): string => GPT_IMAGE_SIZES[ratio] ?? "1024x1024";

/** "?async=true" unless the node turned async mode off. */
export const asyncQuery = (input: GenerationRequestInput): string => (input.node.settings.useAsyncMode === false ? "" : "?async=true");
const wireModel = (input: GenerationRequestInput, fallback: string): string => input.config?.modelName || fallback;

const gptImage: RequestFamily = {
  name: "gpt-image",
  takes: ({ isVideoGeneration, currentModel }) => !isVideoGeneration && (currentModel.includes("gpt-image") || currentModel.includes("gpt-4o-image")),
  build: async (input) => {
    await Promise.resolve();
    if (input.hasReferenceImage) throw new Error(`GPT 图像编辑请求尚未支持: ${input.currentModel}`);
    const quality = typeof input.node.settings.gptImageQuality === "string" && input.node.settings.gptImageQuality ? input.node.settings.gptImageQuality : "standard";
    return {
      endpoint: `${input.baseUrl}/v1/images/generations${asyncQuery(input)}`,
      payload: { model: wireModel(input, input.currentModel), prompt: input.prompt, n: 1, size: gptImageSize(input.ratio), quality, response_format: "url" },
      useMultipart: false,
    };
  },
};

/** First match wins; video runs try the video families, other runs the image families. Tests may put a family of their own in front. */
export const REQUEST_FAMILIES: RequestFamily[] = [];
const VIDEO_FAMILIES: readonly RequestFamily[] = [...EARLY_VIDEO_FAMILIES, ...LATER_VIDEO_FAMILIES];
const IMAGE_RUN_FAMILIES: readonly RequestFamily[] = [...IMAGE_FAMILIES, gptImage];
/** Motion control sends no camera angle. */
const WITHOUT_ANGLE = new Set(["motion-control"]);

function withAngle(request: GenerationRequest, input: GenerationRequestInput): GenerationRequest {
  if (!input.angleMetadata) return request;
  if (request.payload instanceof FormData) request.payload.append("angle_parameters", JSON.stringify(input.angleMetadata));
  else request.payload.angle_parameters = input.angleMetadata;
  console.log("[Generation] Added angle_parameters to payload:", input.angleMetadata);
  return request;
}

export async function buildGenerationRequest(input: GenerationRequestInput): Promise<GenerationRequest | null> {
  const family = [...REQUEST_FAMILIES, ...(input.isVideoGeneration ? VIDEO_FAMILIES : IMAGE_RUN_FAMILIES)].find((f) => f.takes(input));
  if (!family) throw new Error(`没有可用的请求构建方式: ${input.currentModel}`);
  const request = await family.build(input);
  return request && !WITHOUT_ANGLE.has(family.name) ? withAngle(request, input) : request;
}
