// Jimeng video. Seedance 2.0 on Jimeng with materials sends them as files of a multipart form;
// every other run sends JSON with its frames or references as data or web URLs.
import { blobToDataUrl, dataUrlToBlob } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { isJimengVideoModel, isSeedance2Model } from "../modelFamilies";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import { asRecord, chosenRatio, durationSeconds, framesOf, isDataUrl, isHttp, json, listSetting, namedFile, refuse, settingsOf, wireModel } from "./videoCommon";

type MaterialType = "image" | "video" | "audio";

const EXTENSIONS: Record<MaterialType, { table: [string[], string][]; fallback: string }> = {
  audio: { table: [[["mpeg", "mp3"], ".mp3"], [["wav"], ".wav"], [["ogg"], ".ogg"], [["m4a", "mp4"], ".m4a"], [["aac"], ".aac"], [["flac"], ".flac"]], fallback: ".mp3" },
  video: { table: [[["mp4"], ".mp4"], [["quicktime", "mov"], ".mov"], [["webm"], ".webm"]], fallback: ".mp4" },
  image: { table: [[["png"], ".png"], [["jpeg", "jpg"], ".jpg"], [["webp"], ".webp"], [["gif"], ".gif"], [["bmp"], ".bmp"]], fallback: ".jpg" },
};

/** The extension a material's file gets from its MIME type and kind. */
export function materialExtension(mime: string, type: MaterialType): string {
  const lower = mime.toLowerCase();
  const { table, fallback } = EXTENSIONS[type];
  return table.find(([marks]) => marks.some((m) => lower.includes(m)))?.[1] ?? fallback;
}

const materialType = (value: unknown): MaterialType => (value === "video" || value === "audio" ? value : "image");

async function materialBlob(url: string): Promise<Blob> {
  if (isDataUrl(url)) {
    const blob = dataUrlToBlob(url);
    if (blob) return blob;
    return (await fetch(url)).blob();
  }
  return resolveMediaBlob(url);
}

const sizeText = (input: GenerationRequestInput): string => (input.resolution && input.resolution !== "Auto" ? input.resolution.toLowerCase() : "");

async function multipart(input: GenerationRequestInput, materials: unknown[]): Promise<GenerationRequest> {
  const form = new FormData();
  form.append("model", wireModel(input, input.currentModel));
  form.append("prompt", input.prompt.trim());
  form.append("duration", String(durationSeconds(input)));
  const ratio = chosenRatio(input, "");
  if (ratio) form.append("ratio", ratio);
  const size = sizeText(input);
  if (size) form.append("resolution", size);
  for (const raw of materials) {
    const material = asRecord(raw);
    const blob = await materialBlob(typeof material.url === "string" ? material.url : "");
    const name = typeof material.name === "string" ? material.name : "";
    form.append("files", await namedFile(blob, name.includes(".") ? name : `${name}${materialExtension(blob.type, materialType(material.type))}`));
  }
  console.log("[Jimeng Seedance] 多素材 FormData, 素材数:", materials.length);
  return { endpoint: `${input.baseUrl}/v1/videos/generations`, payload: form, useMultipart: true };
}

async function filePath(ref: string): Promise<string> {
  return isHttp(ref) || isDataUrl(ref) ? ref : blobToDataUrl(await resolveMediaBlob(ref));
}

/** The frames or references as sendable URLs; null after a refusal. */
async function filePaths(input: GenerationRequestInput): Promise<string[] | null> {
  const { start, end } = framesOf(input);
  const tries: Array<{ ref: string; alert: string; log: string }> = [];
  if (settingsOf(input).veoFramesMode && (start || end)) {
    if (start) tries.push({ ref: start, alert: "首帧图片处理失败，请检查图片链接", log: "[Jimeng Video] 首帧处理失败:" });
    if (end) tries.push({ ref: end, alert: "尾帧图片处理失败，请检查图片链接", log: "[Jimeng Video] 尾帧处理失败:" });
  } else if (input.hasReferenceImage) {
    for (const ref of input.refImages) tries.push({ ref, alert: "参考图片处理失败，请检查图片链接", log: "[Jimeng Video] 参考图片处理失败:" });
  }
  const paths: string[] = [];
  for (const { ref, alert, log } of tries) {
    try {
      paths.push(await filePath(ref));
    } catch (error) {
      console.error(log, error);
      return refuse(input, alert);
    }
  }
  return paths;
}

async function build(input: GenerationRequestInput): Promise<GenerationRequest | null> {
  const materials = listSetting(settingsOf(input), "seedanceMaterials");
  if (isSeedance2Model(input.currentModel) && materials.length > 0) return multipart(input, materials);
  const paths = await filePaths(input);
  if (!paths) return null;
  const size = sizeText(input);
  const ratio = chosenRatio(input, "");
  return json(`${input.baseUrl}/v1/videos/generations`, {
    model: wireModel(input, input.currentModel),
    prompt: input.prompt.trim(),
    duration: durationSeconds(input),
    ...(size && { resolution: size }),
    ...(ratio && { ratio }),
    ...(paths.length > 0 && { file_paths: paths }),
  });
}

export const jimengVideo: RequestFamily = { name: "jimeng-video", takes: ({ currentModel }) => isJimengVideoModel(currentModel), build };
