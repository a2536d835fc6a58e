// Small URL and text helpers the generation engine, request builders, story nodes and chat
// share, and the large-data path and memory readings under the names they expect.
import { blobToDataUrl } from "./blobs";
import { afterFirstComma } from "./largeData";

export type { JSHeapMemory, LargeDataOptions, MemoryStatus, SystemMemoryInfo } from "./largeData";
export { getJSHeapMemory, getMemoryStatus, getSystemMemoryInfo, processLargeData } from "./largeData";

const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(["mp4", "webm", "ogg", "mov"]);

/** A video by its data URL type, the forced-video marker, or the extension of its path. */
export function isVideoUrl(url: string): boolean {
  if (!url) return false;
  if (url.startsWith("data:video") || url.includes("force_video_display=true")) return true;
  const path = url.split("?")[0] ?? "";
  const dot = path.lastIndexOf(".");
  return dot >= 0 && VIDEO_EXTENSIONS.has(path.slice(dot + 1).toLowerCase());
}

/** The body of a URL as a blob, by a plain page fetch. */
export async function getBlobFromUrl(url: string): Promise<Blob> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}: ${url.slice(0, 100)}`);
  return res.blob();
}

/** Bare Base64 of a URL's body. */
export async function getBase64FromUrl(url: string): Promise<string> {
  return afterFirstComma(await blobToDataUrl(await getBlobFromUrl(url)));
}

/** The UTF-8 byte length of a value's JSON text; 0 when it cannot be serialised. */
export function estimatePayloadSize(value: unknown): number {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? 0 : new TextEncoder().encode(text).length;
  } catch {
    return 0;
  }
}

/** A text of at most max characters as it is; a longer one as its head and tail around a note. */
export function truncatePrompt(text: string, max = 30000, head = 20000, tail = 5000): { text: string; wasTruncated: boolean } {
  if (text.length <= max) return { text, wasTruncated: false };
  const left = text.length - head - tail;
  return { text: `${text.slice(0, head)}\n\n...[内容过长，已省略中间 ${left} 个字符]...\n\n${text.slice(text.length - tail)}`, wasTruncated: true };
}

export interface VideoMetadata {
  duration: number;
  width: number;
  height: number;
}

/** Opens a file as a video far enough to read its metadata; rejects when it cannot. */
export function readVideoMetadata(file: Blob): Promise<VideoMetadata> {
  return new Promise<VideoMetadata>((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const video = document.createElement("video");
    const done = (): void => {
      video.onloadedmetadata = video.onerror = null;
      video.removeAttribute("src");
      video.load();
      URL.revokeObjectURL(url);
    };
    video.preload = "metadata";
    video.muted = true;
    video.onloadedmetadata = () => {
      const meta = { duration: video.duration, width: video.videoWidth, height: video.videoHeight };
      done();
      resolve(meta);
    };
    video.onerror = () => {
      done();
      reject(new Error("无法读取视频信息"));
    };
    video.src = url;
  });
}
