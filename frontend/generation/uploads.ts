// Putting a reference audio or video file on a relay's file endpoint, for providers that fetch
// media by URL. Audio falls back to an inline data URL; video has no such fall-back.
import { blobToDataUrl } from "../media/blobs";
import { readVideoMetadata } from "../media/mediaHelpers";

export interface AudioSegment {
  startTime: number;
  endTime: number;
}

/** Relays put their file endpoint at one of these, tried in turn. */
export const UPLOAD_PATHS = ["/v1/uploads", "/api/v1/uploads", "/v1/files", "/uploads"] as const;
const VIDEO_UPLOAD_TIMEOUT_MS = 600_000;
const AUDIO_BASE64_FAILED = "音频处理失败：无法上传文件且 Base64 编码失败";

const trimBase = (baseUrl: string): string => baseUrl.replace(/\/+$/, "");

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

/** The file URL of an upload reply, or null when it names none. */
export function uploadedFileUrl(reply: unknown, baseUrl: string): string | null {
  if (reply === null || typeof reply !== "object") return null;
  const r = reply as Record<string, unknown>;
  const data = r.data !== null && typeof r.data === "object" ? (r.data as Record<string, unknown>) : {};
  for (const v of [r.url, r.file_url, r.download_url, data.url]) if (nonEmpty(v)) return v;
  const id = typeof r.id === "number" ? String(r.id) : r.id;
  if (nonEmpty(id)) return `${trimBase(baseUrl)}/v1/files/${encodeURIComponent(id)}/content`;
  return null;
}

// ---- WAV ----

/**
 * The samples of [startTime, startTime + duration) per channel: from floor(start × rate),
 * floor(duration × rate) long, zeros past the end of the source.
 */
export function cutChannels(channels: readonly Float32Array[], sampleRate: number, startTime: number, endTime: number): Float32Array[] {
  const start = Math.max(0, Math.floor(startTime * sampleRate));
  const length = Math.max(0, Math.floor((endTime - startTime) * sampleRate));
  return channels.map((source) => {
    const out = new Float32Array(length);
    out.set(source.subarray(Math.min(start, source.length), Math.min(start + length, source.length)));
    return out;
  });
}

/** A 16-bit PCM WAV of the channels (equal lengths), samples interleaved and clamped to ±1. */
export function encodeWav(channels: readonly Float32Array[], sampleRate: number): Uint8Array<ArrayBuffer> {
  const count = channels.length;
  const frames = count > 0 ? channels[0]!.length : 0;
  const dataLength = frames * count * 2;
  const bytes = new Uint8Array(44 + dataLength);
  const view = new DataView(bytes.buffer);
  const ascii = (at: number, text: string): void => {
    for (let i = 0; i < text.length; i++) view.setUint8(at + i, text.charCodeAt(i));
  };
  ascii(0, "RIFF");
  view.setUint32(4, 36 + dataLength, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 2, true);
  view.setUint16(32, count * 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, dataLength, true);
  let at = 44;
  for (let f = 0; f < frames; f++) {
    for (let c = 0; c < count; c++) {
      const s = Math.max(-1, Math.min(1, channels[c]![f]!));
      view.setInt16(at, Math.trunc(s < 0 ? s * 32768 : s * 32767), true);
      at += 2;
    }
  }
  return bytes;
}

type AudioContextClass = new () => BaseAudioContext & { close?: () => Promise<void> };

/** The segment of an audio file as a WAV file of the same name. */
async function cutAudioFile(file: File, segment: AudioSegment): Promise<File> {
  const Ctx = (globalThis as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass }).AudioContext ??
    (globalThis as unknown as { webkitAudioContext?: AudioContextClass }).webkitAudioContext;
  if (!Ctx) throw new Error("此环境无法解码音频");
  const ctx = new Ctx();
  try {
    const buffer = await ctx.decodeAudioData(await file.arrayBuffer());
    const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
    const wav = encodeWav(cutChannels(channels, buffer.sampleRate, segment.startTime, segment.endTime), buffer.sampleRate);
    return new File([wav], file.name, { type: "audio/wav" });
  } finally {
    await ctx.close?.().catch((e: unknown) => console.debug("[AudioUploader] closing the audio context failed:", e));
  }
}

async function audioDataUrl(file: File, segment: AudioSegment | undefined): Promise<string> {
  try {
    const source = segment ? await cutAudioFile(file, segment) : file;
    const encoded = await blobToDataUrl(source);
    return `data:${source.type || "audio/wav"};base64,${encoded.slice(encoded.indexOf(",") + 1)}`;
  } catch (e) {
    console.error("[AudioUploader] Base64 编码失败:", e);
    throw new Error(AUDIO_BASE64_FAILED, { cause: e });
  }
}

// ---- Uploads ----

type Attempt = { url: string } | { error: string };

async function tryEndpoint(endpoint: string, form: FormData, apiKey: string, baseUrl: string, signal?: AbortSignal): Promise<Attempt> {
  const res = await fetch(endpoint, { method: "POST", headers: { Authorization: `Bearer ${apiKey}` }, body: form, signal });
  if (!res.ok) return { error: `HTTP ${res.status}: ${await res.text().catch(() => "")}` };
  const url = uploadedFileUrl(await res.json(), baseUrl);
  return url ? { url } : { error: "响应中未找到文件 URL" };
}

/** An http URL of the uploaded file, or the file (or its cut) as a data URL. */
export async function AudioUploader(file: File, segment: AudioSegment | undefined, apiKey: string, baseUrl: string): Promise<string> {
  // DashScope's own API takes the audio inline.
  if (baseUrl.includes("dashscope") || !apiKey || !baseUrl) return audioDataUrl(file, segment);
  try {
    const upload = segment ? await cutAudioFile(file, segment) : file;
    for (const path of UPLOAD_PATHS) {
      const endpoint = trimBase(baseUrl) + path;
      const form = new FormData();
      form.append("file", upload);
      form.append("purpose", "assistants");
      try {
        const attempt = await tryEndpoint(endpoint, form, apiKey, baseUrl);
        if ("url" in attempt) {
          console.log("[AudioUploader] 上传成功:", attempt.url);
          return attempt.url;
        }
        console.warn(`[AudioUploader] ${endpoint} 失败:`, attempt.error.slice(0, 300));
      } catch (e) {
        console.warn(`[AudioUploader] ${endpoint} 出错:`, e);
      }
    }
  } catch (e) {
    console.warn("[AudioUploader] 上传失败，改用 Base64:", e);
  }
  console.log("[AudioUploader] 所有上传端点都失败，改用 Base64");
  return audioDataUrl(file, segment);
}

/** An http URL of the uploaded file; rejects with the last endpoint's error. */
export async function VideoUploader(file: File, apiKey: string, baseUrl: string): Promise<string> {
  if (!apiKey || !baseUrl) throw new Error("视频上传需要提供 API Key 和 Base URL");
  const meta = await readVideoMetadata(file);
  console.log(`[VideoUploader] ${file.name}: ${meta.width}x${meta.height}, ${meta.duration.toFixed(1)}s, ${(file.size / 1024 / 1024).toFixed(2)}MB`);
  let lastError = "";
  for (const path of UPLOAD_PATHS) {
    const endpoint = trimBase(baseUrl) + path;
    const form = new FormData();
    form.append("file", file);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), VIDEO_UPLOAD_TIMEOUT_MS);
    try {
      const attempt = await tryEndpoint(endpoint, form, apiKey, baseUrl, controller.signal);
      if ("url" in attempt) {
        console.log("[VideoUploader] 上传成功:", attempt.url);
        return attempt.url;
      }
      lastError = attempt.error;
    } catch (e) {
      lastError = controller.signal.aborted ? "文件上传超时（10分钟），文件可能过大，请稍后重试" : e instanceof Error ? e.message : String(e);
    } finally {
      clearTimeout(timer);
    }
    console.warn(`[VideoUploader] ${endpoint} 失败:`, lastError.slice(0, 300));
  }
  throw new Error(lastError || "所有上传端点都失败");
}
