// Image families of the request builder, in order. (Outline: the families come with the image
// builder work; the GPT image family still lives in buildGenerationRequest.ts until then.)
import type { RequestFamily } from "../runTypes";

export const IMAGE_FAMILIES: readonly RequestFamily[] = [];
