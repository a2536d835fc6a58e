// Grok image: a chat completion whose text carries the ratio and resolution wishes.
import type { RequestFamily } from "../runTypes";
import { inlineImages, ratioIsSet, referencesOf, wireModel } from "./imageShared";

const MAX_GROK_REFERENCES = 4;

export const grokImage: RequestFamily = {
  name: "grok-image",
  takes: ({ currentModel }) => currentModel.includes("grok-4.1-image") || currentModel.includes("grok-4.2-image"),
  build: async (input) => {
    const refs = referencesOf(input);
    const { ratio, resolution } = input;
    let text = input.prompt.trim() || (refs.length > 0 ? "参考上图修改" : "");
    if (ratioIsSet(ratio)) text += refs.length > 0 ? `\n\n请忽略参考图原始比例，按 ${ratio} 比例输出图片。` : `\n\n请生成比例为 ${ratio} 的图片。`;
    if (ratioIsSet(resolution)) text += `\n\n请生成 ${resolution} 分辨率的图片。`;
    const messages = refs.length > 0
      ? [{
        role: "user",
        content: [
          { type: "text", text },
          ...(await inlineImages(refs.slice(0, MAX_GROK_REFERENCES))).map((url) => ({ type: "image_url", image_url: { url } })),
        ],
      }]
      : [{ role: "user", content: text }];
    return {
      endpoint: `${input.baseUrl}/v1/chat/completions`,
      payload: {
        model: wireModel(input, input.currentModel),
        messages,
        stream: false,
        ...(ratioIsSet(ratio) && { aspect_ratio: ratio }),
        ...(ratioIsSet(resolution) && { resolution: resolution.toLowerCase() }),
      },
      useMultipart: false,
    };
  },
};
