// Midjourney video: the node's speed mode picks the path; one optional start image.
import { isMjVideoModel } from "../modelFamilies";
import { toRequestImage } from "../requestMedia";
import type { RequestFamily } from "../runTypes";
import { setting } from "./videoValues";

export const mjVideo: RequestFamily = {
  name: "mj-video",
  takes: ({ currentModel }) => isMjVideoModel(currentModel),
  build: async (input) => {
    const mode = setting(input, "mjMode") ?? "fast";
    const first = input.hasReferenceImage ? input.refImages[0] : undefined;
    return {
      endpoint: `${input.baseUrl}/${mode}/mj/submit/video`,
      payload: { prompt: input.prompt.trim(), motion: setting(input, "mjMotion") ?? "low", image: first ? await toRequestImage(first, input) : "" },
      useMultipart: false,
    };
  },
};
