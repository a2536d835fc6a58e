// Hailuo (MiniMax) through a relay. The backup relay does not serve it: such runs move to the
// default relay, but only with the default relay's own key to go with them.
import { blobToDataUrl } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { BACKUP_BASE_URL, DEFAULT_BASE_URL } from "../endpoints";
import { isHailuoModel, supportsStartEndFrames } from "../modelFamilies";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import { chosenRatio, connectedFrames, durationSeconds, wireModel } from "./videoValues";

const PATH = "/minimax/v1/video_generation";

const isBackupRelay = (base: string): boolean => base.includes("t8star") || base.startsWith(BACKUP_BASE_URL);

async function hailuoImage(reference: string): Promise<string> {
  if (reference.startsWith("data:") || reference.startsWith("http")) return reference;
  return blobToDataUrl(await resolveMediaBlob(reference));
}

/** Where the request goes and, when it moves, the key it carries instead of the run's. */
function target(input: GenerationRequestInput): Pick<GenerationRequest, "endpoint" | "apiKey" | "baseUrl"> {
  if (!isBackupRelay(input.baseUrl)) return { endpoint: `${input.baseUrl}${PATH}` };
  if (!input.globalApiKey) {
    console.warn("[Generation] Hailuo模型使用备用端点，未设置全局 API Key，保留原端点");
    return { endpoint: `${input.baseUrl}${PATH}` };
  }
  console.log("[Generation] Hailuo模型检测到错误URL，自动切换到默认端点");
  return { endpoint: `${DEFAULT_BASE_URL}${PATH}`, apiKey: input.globalApiKey, baseUrl: DEFAULT_BASE_URL };
}

export const hailuo: RequestFamily = {
  name: "hailuo",
  takes: ({ currentModel }) => isHailuoModel(currentModel),
  build: async (input) => {
    const framesCapable = supportsStartEndFrames(input.currentModel);
    const { start, end } = framesCapable ? connectedFrames(input) : {};
    const bothFrames = start !== undefined && end !== undefined;
    let resolution = input.resolution && input.resolution !== "Auto" ? input.resolution : "768P";
    if (bothFrames && resolution !== "768P" && resolution !== "1080P") resolution = "768P";
    const payload: Record<string, unknown> = { model: wireModel(input, "MiniMax-Hailuo-2.3"), prompt: input.prompt };
    const aspect = chosenRatio(input);
    if (aspect) payload.aspect_ratio = aspect;
    payload.duration = durationSeconds(input);
    payload.resolution = resolution;
    if (bothFrames) {
      payload.first_frame_image = await hailuoImage(start);
      payload.last_frame_image = await hailuoImage(end);
    } else if (input.hasReferenceImage && input.refImages[0]) {
      payload.first_frame_image = await hailuoImage(input.refImages[0]);
    }
    return { ...target(input), payload, useMultipart: false };
  },
};
