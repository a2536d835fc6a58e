// Veo through the relay: the model id follows the tier, the frames and the resolution; images
// go as data URLs shrunk under the relay's size limit (the fast tier also takes image links).
import { blobToDataUrl } from "../../media/blobs";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { isVeoFastModel, isVeoModel, isVeoProModel } from "../modelFamilies";
import type { GenerationRequestInput, RequestFamily } from "../runTypes";
import { drawFrame, loadFrame } from "./frameCanvas";
import { chosenRatio, connectedFrames, ratioValue } from "./videoValues";

/** The relay refuses image data longer than this. */
export const VEO_IMAGE_LIMIT = 5 * 1024 * 1024;

const IMAGE_LINK = /^https?:\/\//i;
const IMAGE_EXTENSIONS = [".jpg", ".jpeg", ".png", ".webp", ".gif"];
const isImageLink = (text: string): boolean => IMAGE_LINK.test(text) && IMAGE_EXTENSIONS.some((ext) => text.toLowerCase().includes(ext));

/**
 * Redraws the data URL as JPEG, 0.9 down to 0.3, then once at 0.8 of its sides, until it fits.
 * A result that is not an image fails; any other failure keeps the data URL as it came.
 */
export async function shrinkForVeo(dataUrl: string): Promise<string> {
  if (dataUrl.length <= VEO_IMAGE_LIMIT) return dataUrl;
  let result = dataUrl;
  try {
    const image = await loadFrame(dataUrl);
    const { width, height } = image;
    try {
      for (let step = 0; step < 10 && result.length > VEO_IMAGE_LIMIT; step++) {
        const quality = (9 - step) / 10;
        if (quality < 0.3) {
          result = drawFrame(image, Math.round(width * 0.8), Math.round(height * 0.8), "image/jpeg", 0.8);
          break;
        }
        result = drawFrame(image, width, height, "image/jpeg", quality);
      }
    } finally {
      image.close();
    }
  } catch (error) {
    console.warn("[Veo] 图片压缩失败，使用原图:", error instanceof Error ? error.message : String(error));
    return dataUrl;
  }
  if (!result.startsWith("data:image/")) throw new Error("压缩后的图片格式不正确");
  if (result.length > VEO_IMAGE_LIMIT) console.warn(`[Veo] 压缩后图片仍超过 5MB (${result.length} 字符)，按原样发送`);
  return result;
}

async function fromContentStore(reference: string): Promise<string> {
  if (!isContentRef(reference)) return reference;
  const id = extractId(reference);
  const content = await contentStore.get(id);
  if (!content) throw new Error(`content_ref 不存在: ${id}`);
  return content;
}

/** The source node's original link, for a reference the node shows as something else. */
function originalLink(reference: string, input: GenerationRequestInput): string | undefined {
  const sources = new Set(input.connections.filter((c) => c.to === input.node.id).map((c) => c.from));
  const source = input.nodes.find((n) => sources.has(n.id) && n.content === reference);
  const original = source?.settings.originalUrl;
  return typeof original === "string" && isImageLink(original) ? original : undefined;
}

async function asDataUrl(reference: string): Promise<string> {
  if (reference.startsWith("data:")) return reference;
  if (IMAGE_LINK.test(reference) || reference.startsWith("blob:")) return blobToDataUrl(await resolveMediaBlob(reference));
  throw new Error(`不支持的图片格式: ${reference.slice(0, 50)}`);
}

async function relayImage(reference: string, input: GenerationRequestInput, fast: boolean): Promise<string> {
  const value = await fromContentStore(reference);
  if (fast) {
    if (isImageLink(value)) return value;
    const original = originalLink(value, input);
    if (original) return original;
  }
  return shrinkForVeo(await asDataUrl(value));
}

function relayAspect(ratio: string | undefined): string | undefined {
  if (ratio === undefined || ratio === "16:9" || ratio === "9:16") return ratio;
  const value = ratioValue(ratio);
  return value === null ? undefined : value > 1 ? "16:9" : "9:16";
}

/** The relay's model id: first matching row of tier, frames, image count and 4K. */
export function veoRelayModel(id: string, framesUsed: boolean, imageCount: number, fourK: boolean): string {
  const tier = (name: string) => (fourK ? `${name}-4k` : name);
  if (isVeoFastModel(id)) return "veo3.1-fast";
  const pro = isVeoProModel(id);
  if (framesUsed) return tier(pro ? "veo3.1-pro" : "veo3.1");
  if (imageCount > 0) return tier(pro && imageCount === 1 ? "veo3.1-pro" : "veo3.1-components");
  return tier(pro ? "veo3.1-pro" : "veo3.1-components");
}

export const veoRelay: RequestFamily = {
  name: "veo-relay",
  takes: ({ currentModel }) => isVeoModel(currentModel),
  build: async (input) => {
    const fast = isVeoFastModel(input.currentModel);
    const { start, end } = connectedFrames(input);
    const frames = [start, end].filter((f): f is string => Boolean(f));
    const sources = frames.length > 0 ? frames : input.hasReferenceImage ? input.refImages.slice(0, 3) : [];
    const images = await Promise.all(sources.map((r) => relayImage(r, input, fast)));
    if (!fast) {
      const notData = images.filter((i) => !i.startsWith("data:image/")).length;
      if (notData > 0) throw new Error(`图片格式错误：${notData} 张图片不是base64格式`);
    }
    const fourK = input.resolution === "4K";
    const payload: Record<string, unknown> = {
      model: veoRelayModel(input.currentModel, frames.length > 0, images.length, fourK),
      prompt: input.prompt,
      enhance_prompt: false,
    };
    if (images.length > 0) payload.images = images;
    const aspect = relayAspect(chosenRatio(input));
    if (aspect) payload.aspect_ratio = aspect;
    if (input.resolution === "1080P") payload.enable_upsample = true;
    if (fourK) payload.resolution = "4K";
    return { endpoint: `${input.baseUrl}/v2/videos/generations`, payload, useMultipart: false };
  },
};
