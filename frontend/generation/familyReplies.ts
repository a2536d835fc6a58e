// Reply shapes of single provider families that both the polling loop and the task refresh read.
import { asJsonRecord as obj, type JsonRecord } from "../common/jsonRecords";
import { OBJECT_STORAGE_HOST_WORD, VIDU_STORAGE_HOST_FRAGMENTS } from "../media/mediaHosts";

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const firstText = (...values: unknown[]): string | undefined => values.map(text).find((v) => v !== undefined);

/** The Kling task record: the reply when it has `task_status`, else its `data` when that has one, else `data.data`. */
export function klingRecord(reply: unknown): JsonRecord | undefined {
  const top = obj(reply);
  if (!top) return undefined;
  if ("task_status" in top) return top;
  const data = obj(top.data);
  if (data && "task_status" in data) return data;
  return obj(data?.data);
}

/** A text of a Vidu creation that still looks like its video when no named member holds one. */
function looksLikeViduVideo(value: string): boolean {
  if (!value.startsWith("http")) return false;
  const lower = value.toLowerCase();
  return lower.includes(".mp4") || /\/video[/?]/.test(lower) || VIDU_STORAGE_HOST_FRAGMENTS.some((f) => lower.includes(f)) ||
    (lower.includes("s3") && lower.includes(OBJECT_STORAGE_HOST_WORD));
}

/** The video URL of one Vidu creation: the named members in order, else a text that looks like the video. */
export function viduCreationUrl(creation: unknown): string | undefined {
  const c = obj(creation);
  if (!c) return undefined;
  const video = obj(c.video);
  const named = firstText(c.url, c.download_url, c.video_url, video?.url, video?.download_url, c.output_url, c.play_url);
  if (named) return named;
  return Object.values(c).find((v): v is string => typeof v === "string" && looksLikeViduVideo(v));
}

/** The first creation of a Vidu task reply: under `data` when that is a record, else at the top. */
export function firstViduCreation(reply: unknown): unknown {
  const top = obj(reply) ?? {};
  const holder = obj(top.data) ?? top;
  return Array.isArray(holder.creations) ? holder.creations[0] : undefined;
}

export type HailuoFile = { ok: true; url: string } | { ok: false; message: string; httpStatus?: number };

/**
 * Asks Hailuo's file service for the download link of a finished video. It goes out directly,
 * not through the provider routing, with the Bearer key.
 */
export async function retrieveHailuoFile(base: string, apiKey: string, fileId: unknown): Promise<HailuoFile> {
  const res = await fetch(`${base}/minimax/v1/files/retrieve?file_id=${encodeURIComponent(String(fileId))}`, { headers: { Authorization: `Bearer ${apiKey}` } });
  if (!res.ok) return { ok: false, message: `获取下载链接失败: HTTP ${res.status}`, httpStatus: res.status };
  const file = obj(await res.json()) ?? {};
  const resp = obj(file.base_resp);
  if (resp && resp.status_code !== undefined && resp.status_code !== 0) return { ok: false, message: text(resp.status_msg) ?? "获取下载链接失败" };
  const url = text(obj(file.file)?.download_url);
  return url ? { ok: true, url } : { ok: false, message: "未返回download_url" };
}
