// Seedance: a content list of the prompt and its images. Seedance 2.0 with materials sends
// images (moderated into "asset://" URLs when the service is configured), videos and audio.
import { blobToDataUrl } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { errorText, getSecret } from "../../shell";
import { getSeedanceTaskPath, isJimengVideoModel, isSeedance15ProModel, isSeedanceI2vModel, isSeedanceModel } from "../modelFamilies";
import { moderateImages, SEEDANCE_MODERATION_KEYS, type ModerationConfig } from "../moderation";
import { toRequestImage } from "../requestMedia";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import { uploadSeedanceReferenceVideo } from "./seedanceUpload";
import { asRecord, chosenRatio, describeRef, durationSeconds, framesOf, isDataUrl, isHttp, json, listSetting, refuse, settingsOf, wireModel } from "./videoCommon";

/** The settings panel's moderation entries: two browser-storage keys and one credential. */

type Item = Record<string, unknown>;
interface Material {
  type: "image" | "video" | "audio";
  source: string;
  hasAsset: boolean;
}

const RESOLUTIONS: Readonly<Record<string, string>> = { "480P": "480p", "480p": "480p", "720P": "720p", "720p": "720p", "1080P": "1080p", "1080p": "1080p" };
const seedanceResolution = (value: unknown): string => (typeof value === "string" && RESOLUTIONS[value]) || "720p";

const ASSET = /^asset:\/\//i;
const assetUrl = (url: string): string => (ASSET.test(url) ? `asset://${url.slice("asset://".length)}` : url);

function readStorage(key: string): string {
  try {
    return (localStorage.getItem(key) ?? "").trim();
  } catch {
    return "";
  }
}

/** The moderation service settings, or null when any of the three is missing. */
async function moderationConfig(): Promise<ModerationConfig | null> {
  const apiUrl = readStorage(SEEDANCE_MODERATION_KEYS.URL);
  const userId = readStorage(SEEDANCE_MODERATION_KEYS.USER_ID);
  if (!apiUrl || !userId) return null;
  let keyHex = "";
  try {
    keyHex = ((await getSecret(SEEDANCE_MODERATION_KEYS.KEY_ACCOUNT)) ?? "").trim();
  } catch (error) {
    console.warn("[Seedance 2.0] 读取审核密钥失败，不做素材审核:", errorText(error));
  }
  return keyHex ? { apiUrl, userId, keyHex } : null;
}

/** Asset URLs as "asset://"; data and web URLs as they are; anything else as a data URL, else unchanged. */
async function resolveMaterial(url: string): Promise<string> {
  if (ASSET.test(url)) return assetUrl(url);
  if (isDataUrl(url) || isHttp(url)) return url;
  try {
    return await blobToDataUrl(await resolveMediaBlob(url));
  } catch (error) {
    console.warn("[Seedance 2.0] material url resolve failed, fallback to original url:", error);
    return url;
  }
}

async function resolveVideo(url: string, input: GenerationRequestInput): Promise<string> {
  if (ASSET.test(url)) return assetUrl(url);
  if (isHttp(url)) return url;
  if (url.startsWith("data:video/") || url.startsWith("blob:") || url.startsWith("content_ref:")) {
    return uploadSeedanceReferenceVideo(url, input.baseUrl, input.apiKey);
  }
  return resolveMaterial(url);
}

function readMaterial(raw: unknown): Material {
  const m = asRecord(raw);
  const asset = typeof m.assetUrl === "string" ? m.assetUrl : "";
  const url = typeof m.url === "string" ? m.url : "";
  const declared = m.type === "video" || m.type === "audio" ? m.type : "image";
  const source = declared === "image" && asset ? asset : url;
  const lower = source.toLowerCase();
  const videoLike = lower.startsWith("data:video/") || [".mp4", ".mov", ".webm", "/doc_video/", "/video/"].some((mark) => lower.includes(mark));
  return { type: declared === "image" && videoLike ? "video" : declared, source, hasAsset: declared === "image" && Boolean(asset) };
}

/** The moderated URL of each image that has no asset URL yet, by material index. */
async function moderate(materials: Material[]): Promise<Map<number, string>> {
  const urls = new Map<number, string>();
  const config = await moderationConfig();
  if (!config) return urls;
  const pending = materials.flatMap((m, i) => (m.type === "image" && !m.hasAsset ? [i] : []));
  if (pending.length === 0) return urls;
  const resolved = await Promise.all(pending.map((i) => resolveMaterial(materials[i]?.source ?? "")));
  pending.forEach((i, n) => urls.set(i, resolved[n] ?? ""));
  try {
    const reply = asRecord(await moderateImages(config, resolved));
    const items = Array.isArray(reply.items) ? reply.items : [];
    pending.forEach((i, n) => {
      const moderated = asRecord(items[n]).asset_url;
      if (typeof moderated === "string" && moderated.trim()) urls.set(i, assetUrl(moderated.trim()));
    });
  } catch (error) {
    console.warn("[Seedance 2.0] moderation failed, fallback to original image urls:", errorText(error));
  }
  return urls;
}

async function materialItems(input: GenerationRequestInput, raw: unknown[]): Promise<Item[]> {
  const materials = raw.map(readMaterial);
  const moderated = await moderate(materials);
  const items: Item[] = [];
  for (const [i, m] of materials.entries()) {
    if (m.type === "image") {
      const url = assetUrl(moderated.get(i) ?? (await resolveMaterial(m.source)));
      items.push({ type: "image_url", image_url: { url }, role: "reference_image" });
    } else if (m.type === "video") {
      const url = await resolveVideo(m.source, input);
      if (url.startsWith("data:video/")) throw new Error("Seedance 2.0 参考视频不支持 Base64（data:video）。请改用公网 mp4/mov URL 或 asset:// 视频素材。");
      items.push({ type: "video_url", video_url: { url }, role: "reference_video" });
    } else {
      items.push({ type: "audio_url", audio_url: { url: await resolveMaterial(m.source) }, role: "reference_audio" });
    }
  }
  return items;
}

/** Frame or reference items; null after a refusal. */
async function imageItems(input: GenerationRequestInput): Promise<Item[] | null> {
  const framesMode = Boolean(settingsOf(input).veoFramesMode);
  const { start, end } = framesOf(input);
  if (isSeedanceI2vModel(input.currentModel) && framesMode && start && end) {
    try {
      const [first, last] = await Promise.all([toRequestImage(start, input), toRequestImage(end, input)]);
      return [
        { type: "image_url", image_url: { url: first }, role: "first_frame" },
        { type: "image_url", image_url: { url: last }, role: "last_frame" },
      ];
    } catch (error) {
      console.error("[Seedance] 首尾帧处理失败:", error);
      return refuse(input, "首尾帧图片处理失败，请检查图片链接或跨域设置");
    }
  }
  const ref = framesMode && start ? start : input.hasReferenceImage ? input.refImages[0] : undefined;
  if (!ref) return [];
  try {
    return [{ type: "image_url", image_url: { url: await toRequestImage(ref, input) } }];
  } catch (error) {
    console.error("[Seedance] 图片处理失败:", error);
    return refuse(input, "图片处理失败，请检查图片链接或跨域设置");
  }
}

const withoutMarkers = (prompt: string): string => prompt.replace(/@\d+/g, "").replace(/\s+/g, " ").trim() || prompt;

const summary = (content: Item[]) =>
  content.map((item) => {
    const type = String(item.type);
    const url = asRecord(item[type]).url;
    return { type, role: item.role, url: typeof url === "string" ? describeRef(url) : undefined };
  });

async function build(input: GenerationRequestInput): Promise<GenerationRequest | null> {
  const settings = settingsOf(input);
  const baseId = input.currentModel.replace(/-api$/, "");
  const isV2 = baseId === "seedance-2.0" || input.config?.modelName === "doubao-seedance-2.0";
  const text: Item = { type: "text", text: input.prompt };
  const content: Item[] = [text];
  const materials = listSetting(settings, "seedanceMaterials");
  if (isV2 && materials.length > 0) {
    text.text = withoutMarkers(input.prompt);
    content.push(...(await materialItems(input, materials)));
    console.log("[Seedance 2.0] content summary:", summary(content));
  } else if (baseId !== "seedance-1-0-lite-t2v") {
    const items = await imageItems(input);
    if (!items) return null;
    content.push(...items);
  }
  const longer = isV2 || baseId === "seedance-1.5-pro";
  const duration = Math.min(Math.max(durationSeconds(input), longer ? 4 : 2), isV2 ? 15 : 12);
  return json(`${input.baseUrl}${getSeedanceTaskPath(input.currentModel)}`, {
    model: wireModel(input, "doubao-seedance-1-5-pro-251215"),
    content,
    ratio: chosenRatio(input, "adaptive"),
    duration,
    resolution: seedanceResolution(settings.resolution ?? "720P"),
    watermark: false,
    ...((isSeedance15ProModel(input.currentModel) || isV2) && { generate_audio: settings.seedanceGenerateAudio !== false }),
  });
}

export const seedance: RequestFamily = {
  name: "seedance",
  takes: ({ currentModel }) => isSeedanceModel(currentModel) && !isJimengVideoModel(currentModel),
  build,
};
