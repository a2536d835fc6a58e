// What the Kling upload dialogs check, show and send, apart from their drawing: file checks,
// the segment's limits and clock, the files-API upload and the URL each reply gives.
import { tenths, withinTenths } from "../../../../common/tenths";
import { asRecord, fileContentUrl, parseJson } from "../../../../generation/families/videoCommon";
import { smartFetch } from "../../../../generation/smartFetch";
import type { VideoMetadata } from "../../../../media/mediaHelpers";

export const VIDEO_ACCEPT = ".mp4,.mov,video/mp4,video/quicktime";
export const VIDEO_SIZE_LIMIT = 20 * 1024 * 1024;
/** The shortest segment and the shortest file, in seconds. */
export const MIN_SEGMENT = 3;
const MAX_FILE_SECONDS = 10;
const MIN_SIDE = 720;
const MAX_SIDE = 2160;
export const THUMB_COUNT = 10;
export const THUMB_SIZE = { width: 160, height: 90 } as const;

const extensionOf = (name: string): string => {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
};

/** The checks that need no decoding: extension, then size. */
export function videoFileProblem(file: { name: string; size: number }): string | null {
  if (!["mp4", "mov"].includes(extensionOf(file.name))) return "仅支持 MP4 或 MOV 格式的视频文件";
  if (file.size > VIDEO_SIZE_LIMIT) return "视频文件大小不能超过 20MB";
  return null;
}

/** The checks on what the decoder read; null metadata means it could not be read. */
export function videoMetadataProblem(meta: VideoMetadata | null): string | null {
  if (!meta || !Number.isFinite(meta.duration)) return "无法读取视频信息";
  if (meta.duration < MIN_SEGMENT) return "视频时长不能少于 3秒";
  if (meta.duration > MAX_FILE_SECONDS) return "视频时长不能超过 10秒";
  const inside = (v: number) => v >= MIN_SIDE && v <= MAX_SIDE;
  if (!inside(meta.width) || !inside(meta.height)) return `视频尺寸不符合要求（当前: ${meta.width}x${meta.height}，要求: 720-2160px）`;
  return null;
}

export type VideoCheck = { ok: true; meta: VideoMetadata } | { ok: false; error: string };

/** All checks in their order; a reader that throws counts as unreadable metadata. */
export async function checkVideoFile(file: File, readMeta: (f: File) => Promise<VideoMetadata>): Promise<VideoCheck> {
  try {
    const early = videoFileProblem(file);
    if (early) return { ok: false, error: early };
    let meta: VideoMetadata | null = null;
    try {
      meta = await readMeta(file);
    } catch (e) {
      console.warn("[KlingVideoUpload] 无法读取视频信息:", e);
    }
    const late = videoMetadataProblem(meta);
    return late || !meta ? { ok: false, error: late ?? "无法读取视频信息" } : { ok: true, meta };
  } catch (e) {
    return { ok: false, error: e instanceof Error && e.message ? e.message : "视频文件验证失败" };
  }
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** The start stays within [0, end − 3]. */
export const clampStart = (t: number, end: number): number => clamp(t, 0, end - MIN_SEGMENT);
/** The end stays within [start + 3, d]. */
export const clampEnd = (t: number, start: number, duration: number): number => clamp(t, Math.min(start + MIN_SEGMENT, duration), duration);

/** Moves the handle nearer to the clicked time there, within its limits. */
export function moveNearerHandle(t: number, start: number, end: number, duration: number): { start: number; end: number } {
  return Math.abs(t - start) <= Math.abs(t - end) ? { start: clampStart(t, end), end } : { start, end: clampEnd(t, start, duration) };
}

/** The segment's length is compared in whole tenths, so 4.4 − 1.4 counts as 3.0. */
export const segmentFits = (start: number, end: number, maxDuration: number): boolean => withinTenths(end - start, MIN_SEGMENT, maxDuration);

/** mm:ss.t, each part two digits wide. */
export function formatClock(seconds: number): string {
  const all = Math.max(0, tenths(seconds));
  const minutes = Math.floor(all / 600);
  const rest = all % 600;
  return `${String(minutes).padStart(2, "0")}:${String(Math.floor(rest / 10)).padStart(2, "0")}.${rest % 10}`;
}

export const thumbnailTimes = (duration: number): number[] => Array.from({ length: THUMB_COUNT }, (_, i) => (duration / THUMB_COUNT) * i);

export function segmentLine(start: number, end: number, maxDuration: number): { text: string; fits: boolean; mark: string } {
  const fits = segmentFits(start, end, maxDuration);
  return { text: `已选: ${(tenths(end - start) / 10).toFixed(1)}s`, fits, mark: fits ? "✓" : `需要 3-${maxDuration}s` };
}

export const infoLine = (duration: number, size: number): string => `时长: ${formatClock(duration)} | 大小: ${(size / (1024 * 1024)).toFixed(2)} MB`;

/** Why the segment cannot be confirmed, or null. */
export function confirmProblem(file: File | null, start: number, end: number, maxDuration: number): string | null {
  if (!file) return "请先选择视频文件";
  const length = tenths(end - start);
  if (length < tenths(MIN_SEGMENT)) return "选择的视频片段至少需要 3秒";
  if (length > tenths(maxDuration)) return `选择的视频片段不能超过 ${maxDuration}秒`;
  return null;
}

/** One file to the relay's files API; the key goes only into the Authorization header. */
export function postFile(baseUrl: string, apiKey: string, file: File): Promise<Response> {
  const form = new FormData();
  form.append("file", file);
  return smartFetch(`${baseUrl}/v1/files`, { method: "POST", headers: { Authorization: `Bearer ${apiKey}` }, body: form });
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** `url`, `file_url`, `download_url`, else the content URL of its `id`; "" when none. */
export function videoUrlFromReply(reply: unknown, baseUrl: string): string {
  const r = asRecord(reply);
  const direct = text(r.url) || text(r.file_url) || text(r.download_url);
  if (direct) return direct;
  const id = typeof r.id === "number" ? String(r.id) : text(r.id);
  return id ? fileContentUrl(baseUrl, id) : "";
}

/** `url`, else `data.url`, else `filename`. */
export const imageUrlFromReply = (reply: unknown): string => {
  const r = asRecord(reply);
  return text(r.url) || text(asRecord(r.data).url) || text(r.filename);
};

export async function uploadKlingVideo(baseUrl: string, apiKey: string, file: File): Promise<string> {
  const res = await postFile(baseUrl, apiKey, file);
  const body = await res.text();
  if (!res.ok) throw new Error(`上传失败: ${res.status} ${body}`);
  const url = videoUrlFromReply(parseJson(body), baseUrl);
  if (!url) throw new Error("未能获取视频URL");
  return url;
}

export interface UploadedImage {
  url: string;
  file: File;
}

/** One after another; a failure throws and the batch adds none of its images. */
export async function uploadKlingImages(baseUrl: string, apiKey: string, files: readonly File[], onProgress: (done: number) => void): Promise<UploadedImage[]> {
  const out: UploadedImage[] = [];
  onProgress(0);
  for (const [i, file] of files.entries()) {
    const res = await postFile(baseUrl, apiKey, file);
    if (!res.ok) throw new Error(`上传失败: ${res.statusText || res.status}`);
    const url = imageUrlFromReply(parseJson(await res.text()));
    if (url) out.push({ url, file });
    onProgress(i + 1);
  }
  return out;
}

export const imageLimitText = (max: number, held: number): string => `最多支持上传 ${max} 张图片，当前已有 ${held} 张`;

export interface HistoryDrop {
  type: string;
  url: string;
}

/** The history panel's drag payload, or null when the drop carries none. */
export function historyItemOf(data: Pick<DataTransfer, "getData">): HistoryDrop | null {
  const raw = data.getData("application/json");
  if (!raw) return null;
  const payload = asRecord(parseJson(raw));
  if (payload.type !== "history-item") return null;
  const item = asRecord(payload.item);
  return { type: text(item.type), url: text(item.url) };
}

/** The dropped item's bytes as a file named by the drop time. */
export async function historyFile(url: string, extension: string, fallbackType: string, load: (url: string) => Promise<Blob>): Promise<File> {
  const blob = await load(url);
  return new File([blob], `history-${Date.now()}.${extension}`, { type: blob.type || fallbackType });
}
