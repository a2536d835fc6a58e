// The request of a run, built by the first provider family that takes the model. The table
// keeps the families' order: video families first, then the image families.
import { EARLY_VIDEO_FAMILIES } from "./families/earlyVideoFamilies";
import { IMAGE_FAMILIES } from "./families/imageFamilies";
import { LATER_VIDEO_FAMILIES } from "./families/laterVideoFamilies";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "./runTypes";

export type { RequestFamily } from "./runTypes";
export { GPT_IMAGE_SIZES, asyncQuery, gptImageSize } from "./families/imageFamilies";

/** First match wins; video runs try the video families, other runs the image families. Tests may put a family of their own in front. */
export const REQUEST_FAMILIES: RequestFamily[] = [];
const VIDEO_FAMILIES: readonly RequestFamily[] = [...EARLY_VIDEO_FAMILIES, ...LATER_VIDEO_FAMILIES];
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
  const family = [...REQUEST_FAMILIES, ...(input.isVideoGeneration ? VIDEO_FAMILIES : IMAGE_FAMILIES)].find((f) => f.takes(input));
  if (!family) throw new Error(`没有可用的请求构建方式: ${input.currentModel}`);
  const request = await family.build(input);
  return request && !WITHOUT_ANGLE.has(family.name) ? withAngle(request, input) : request;
}
