// Replies that carry the result itself (no task id), tried in order: Grok image, Z-Image, Wan 2.6
// image, Gemini official image, a `data` list.
import { isJsonRecord as isRecord, type JsonRecord } from "../common/jsonRecords";
import { completeRun, downloadInBackground, generatedImagesOf } from "./resultWrites";
import type { ResultHandlerInput } from "./runTypes";

const field = (value: unknown, key: string): unknown => (isRecord(value) ? value[key] : undefined);
const firstText = (...values: unknown[]): string | undefined => values.find((v): v is string => typeof v === "string" && v !== "");

function mimeOfBase64(base64: string): string {
  if (base64.startsWith("/9j/")) return "image/jpeg";
  if (base64.startsWith("R0lGOD")) return "image/gif";
  if (base64.startsWith("UklGR")) return "image/webp";
  return "image/png";
}

/** The URLs of a `data` list reply: each entry's `url`, else its `b64_json` as a data URL. */
export function dataListUrls(reply: JsonRecord): string[] {
  if (!Array.isArray(reply.data)) return [];
  return reply.data.flatMap((entry) => {
    const url = firstText(field(entry, "url"));
    if (url) return [url];
    const b64 = firstText(field(entry, "b64_json"));
    return b64 ? [`data:${mimeOfBase64(b64)};base64,${b64}`] : [];
  });
}
/** Writes a synchronous reply; throws "未返回图片数据" when it holds no result form. */
export async function handleSyncReply(input: ResultHandlerInput, reply: JsonRecord): Promise<void> {
  const urls = dataListUrls(reply);
  if (urls.length === 0) throw new Error("未返回图片数据");
  urls.forEach((url, i) => downloadInBackground(url, i === 0 ? input.taskId : `${input.taskId}_${i}`));
  const several = urls.length > 1;
  await completeRun(input, urls[0] ?? "", "image", {
    history: several ? { mjImages: urls, selectedMjImageIndex: 0 } : {},
    settings: { generatedImages: generatedImagesOf(input.taskId, urls) },
    preview: several ? { previewMjImages: urls } : {},
  });
}
