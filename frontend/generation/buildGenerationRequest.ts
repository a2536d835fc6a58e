// The request of a run, built by the first provider family that takes the model. The table
// keeps the families' order: video families first, then the image families.
import type { BuildRequestInput, GenerationRequest } from "./runTypes";

export interface RequestFamily {
  name: string;
  takes(input: BuildRequestInput): boolean;
  /** Null: the family refused and has already told the user and reset the node. */
  build(input: BuildRequestInput): Promise<GenerationRequest | null>;
}

export const GPT_IMAGE_SIZES: Readonly<Record<string, string>> = {
  "1:1": "1024x1024", "16:9": "1792x1024", "21:9": "1792x1024", "4:3": "1536x1024", "3:2": "1536x1024",
  "9:16": "1024x1792", "3:4": "1024x1536", "2:3": "1024x1536", Auto: "1024x1024",
};
export const gptImageSize = (ratio: string): string => GPT_IMAGE_SIZES[ratio] ?? "1024x1024";

/** "?async=true" unless the node turned async mode off. */
export const asyncQuery = (input: BuildRequestInput): string => (input.node.settings.useAsyncMode === false ? "" : "?async=true");
const wireModel = (input: BuildRequestInput, fallback: string): string => input.config?.modelName || fallback;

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

/** First match wins. Tests may put a family of their own in front. */
export const REQUEST_FAMILIES: RequestFamily[] = [gptImage];

export async function buildGenerationRequest(input: BuildRequestInput): Promise<GenerationRequest | null> {
  const family = REQUEST_FAMILIES.find((f) => f.takes(input));
  if (!family) throw new Error(`没有可用的请求构建方式: ${input.currentModel}`);
  return family.build(input);
}
