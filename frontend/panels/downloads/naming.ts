// File names and media kinds of downloaded items.
import type { NodeRecord } from "../../common/records";

export type DownloadKind = "image" | "video" | "audio";

const AUDIO_EXTENSIONS = [".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"];

/** The MIME type of a data: URL, lower-cased, or null for any other URL. */
function dataUrlMime(url: string): string | null {
  if (!/^data:/i.test(url)) return null;
  const end = url.search(/[;,]/);
  return (end < 0 ? url.slice(5) : url.slice(5, end)).toLowerCase();
}

/** A data: URL is audio by its MIME type alone; other URLs by their path's extension. */
export function isAudioUrl(url: string): boolean {
  const mime = dataUrlMime(url);
  if (mime !== null) return mime.startsWith("audio/");
  const path = (url.split("?")[0] ?? "").toLowerCase();
  return AUDIO_EXTENSIONS.some((ext) => path.endsWith(ext));
}

/**
 * Whether a URL holds video. A data: URL's payload is base64 and may spell "video" by chance,
 * so only its MIME type counts; other URLs are tested for the given fragments.
 */
export function isVideoUrl(url: string, fragments: readonly string[] = [".mp4", "video"]): boolean {
  const mime = dataUrlMime(url);
  if (mime !== null) return mime.startsWith("video/");
  return fragments.some((f) => url.includes(f));
}

export const EXTENSION_OF: Record<DownloadKind, string> = { audio: "mp3", video: "mp4", image: "png" };

export function sanitizeFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  // eslint-disable-next-line no-control-regex
  const clean = stem.replace(/[<>:"/\\|?*\u0000-\u001f]/g, "_").replace(/\s+/g, " ").trim();
  return clean || "未命名";
}

export function extractOriginalFileName(url: string, node: Pick<NodeRecord, "videoFileName">): string | null {
  if (node.videoFileName) {
    const dot = node.videoFileName.lastIndexOf(".");
    return dot > 0 ? node.videoFileName.slice(0, dot) : node.videoFileName;
  }
  if (url.startsWith("blob:")) return url.slice(url.lastIndexOf("/") + 1) || null;
  if (url.startsWith("content_ref:") || /^data:/i.test(url)) return null;
  try {
    const segment = new URL(url).pathname.split("/").pop() ?? "";
    if (!segment.includes(".")) return null;
    const bare = decodeURIComponent(segment).split("?")[0] ?? "";
    const dot = bare.lastIndexOf(".");
    return (dot > 0 ? bare.slice(0, dot) : bare) || null;
  } catch {
    return null;
  }
}

type NamedNode = Pick<NodeRecord, "nodeName" | "videoFileName" | "content" | "previewType">;

export function generateFileName(node: NamedNode, nodeIndex: number, fileIndex: number, extension: string | undefined, url: string): string {
  let base = sanitizeFileName(node.nodeName || `节点${nodeIndex + 1}`);
  const original = extractOriginalFileName(url, node);
  if (original) base += `_${sanitizeFileName(original)}`;
  if (fileIndex > 0) base += `_${fileIndex + 1}`;
  return `${base}.${extension || fallbackExtension(node)}`;
}

function fallbackExtension(node: NamedNode): string {
  const content = node.content ?? "";
  if (isAudioUrl(content)) return "mp3";
  if (isVideoUrl(content) || node.previewType === "video") return "mp4";
  return "png";
}

/** Hands out each name once: a repeat gets " (2)", " (3)", … before its extension. */
export function uniqueNamer(): (name: string) => string {
  const used = new Set<string>();
  return (name) => {
    const dot = name.lastIndexOf(".");
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const ext = dot > 0 ? name.slice(dot) : "";
    let candidate = name;
    for (let n = 2; used.has(candidate.toLowerCase()); n++) candidate = `${stem} (${n})${ext}`;
    used.add(candidate.toLowerCase());
    return candidate;
  };
}

export function withExtension(name: string, extension: string): string {
  const dot = name.lastIndexOf(".");
  return `${dot > 0 ? name.slice(0, dot) : name}.${extension}`;
}
