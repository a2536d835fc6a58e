// Remote media onto the canvas: downloads into the asset store with a chain of fall-backs,
// light display copies that remember the asset they stand for, drawable copies of pictures
// for canvases, and pictures shrunk for the canvas and for AI requests.
import { sleep } from "../common/sleep";
import { errorText, isDesktop } from "../shell";
import { assetStore } from "./assetStore";
import { blobToDataUrl, isHttpUrl } from "./blobs";
import { contentStore, extractId, isContentRef } from "./contentStore";
import { getAssetIdForDisplayBlobUrl, registerDisplayUrlAssetId, registerDisplayUrlDimensions } from "./displayUrlRegistry";
import { downloadWithFallback } from "./downloadWithFallback";
import { decodeBlob, decodeUrl, encodeJpegBlob, encodeJpegDataUrl, redrawAsPng, urlToPngBlob } from "./imageCanvas";
import { processLargeData } from "./largeData";
import { getVideoDisplayUrl, isJimengCdnVideoUrl, isViduStorageVideoUrl, urlPath } from "./mediaHosts";
import { rawProxyUrl, resizeProxyUrl } from "./publicProxies";

export const DISPLAY_MAX_DIM = 1024;
export const DISPLAY_QUALITY = 0.75;
export const PREVIEW_CALLBACK_MAX_DIM = 720;
export const PREVIEW_CALLBACK_QUALITY = 0.36;
export const CANVAS_COMPRESS_THRESHOLD = 819_200;
export const CANVAS_COMPRESS_TARGET = { maxDimension: 1536, quality: 0.78 } as const;
export const AI_THUMBNAIL = { maxSide: 1024, quality: 0.88, timeoutMs: 30_000 } as const;
const IMAGE_LOAD_TIMEOUT_MS = 30_000;
const JIMENG_IMAGE_LOAD_TIMEOUT_MS = 15_000;
const DESKTOP_DOWNLOAD_TIMEOUT_MS = 120_000;
const REMOTE_IMAGE_TIMEOUT_MS = 60_000;
const VIDEO_PROXY_PATH = "/v1/videos/proxy";

export { getVideoDisplayUrl, isJimengCdnVideoUrl, isViduStorageVideoUrl };

/** Fetches a URL into a blob; a status outside 2xx fails with "HTTP <status>: <text>". */
export async function fetchBlob(url: string, init?: RequestInit): Promise<Blob> {
  const res = await fetch(url, init);
  if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`);
  return res.blob();
}

const corsFetch = (url: string): Promise<Blob> => fetchBlob(url, { mode: "cors", credentials: "omit" });

function pageOrigin(): string | null {
  return typeof location === "undefined" ? null : location.origin;
}

function isOwnOrigin(url: string): boolean {
  try {
    return new URL(url).origin === pageOrigin();
  } catch {
    return false;
  }
}

/** The local Jimeng video proxy, on this machine or on the page's own origin. */
function isLocalVideoProxyUrl(url: string): boolean {
  try {
    const u = new URL(url);
    if (!u.pathname.includes(VIDEO_PROXY_PATH)) return false;
    return u.hostname === "localhost" || u.hostname === "127.0.0.1" || u.hostname === "" || u.origin === pageOrigin();
  } catch {
    return false;
  }
}

async function contentWithRetry(ref: string, retryMs: number): Promise<string | null> {
  const id = extractId(ref);
  const first = await contentStore.get(id);
  if (first) return first;
  await sleep(retryMs);
  return contentStore.get(id);
}

/** The type of an untyped download, read from its URL. */
export function typeFromUrl(url: string): string | null {
  const lower = url.toLowerCase();
  if (lower.includes(".mp4") || lower.includes("/video") || isViduStorageVideoUrl(url)) return "video/mp4";
  const byExtension: Array<[string, string]> = [
    [".png", "image/png"],
    [".webp", "image/webp"],
    [".gif", "image/gif"],
    [".jpg", "image/jpeg"],
    [".jpeg", "image/jpeg"],
  ];
  return byExtension.find(([ext]) => lower.includes(ext))?.[1] ?? null;
}

/** The media type named by the first bytes of a file, or null. */
export function sniffMediaType(head: Uint8Array): string | null {
  const at = (i: number, ...bytes: number[]) => bytes.every((b, k) => head[i + k] === b);
  const text = (i: number, t: string) => at(i, ...Array.from(t, (ch) => ch.charCodeAt(0)));
  if (at(0, 0x89, 0x50, 0x4e, 0x47)) return "image/png";
  if (at(0, 0xff, 0xd8, 0xff)) return "image/jpeg";
  if (text(0, "GIF8")) return "image/gif";
  if (text(0, "RIFF") && text(8, "WEBP")) return "image/webp";
  if (text(0, "BM")) return "image/bmp";
  if (text(4, "ftyp")) return "video/mp4";
  if (at(0, 0x1a, 0x45, 0xdf, 0xa3)) return "video/webm";
  return null;
}

// The backend answers untyped bytes: type them by their first bytes, else by the URL.
async function typed(blob: Blob, url: string): Promise<Blob> {
  if (blob.type) return blob;
  const type = sniffMediaType(new Uint8Array(await blob.slice(0, 16).arrayBuffer())) ?? typeFromUrl(url);
  return type ? new Blob([blob], { type }) : blob;
}

async function plainFetch(url: string): Promise<Blob> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.blob();
}

/** Copies a data or http(s) URL into the asset store under the id. Failures are only logged. */
export async function downloadUrlToLocal(url: string, assetId: string): Promise<void> {
  try {
    let blob: Blob;
    if (url.startsWith("data:")) {
      blob = await plainFetch(url);
    } else if (isHttpUrl(url)) {
      if (isDesktop()) {
        try {
          blob = await downloadWithFallback(url, DESKTOP_DOWNLOAD_TIMEOUT_MS);
          const type = blob.type ? null : typeFromUrl(url);
          if (type) blob = new Blob([blob], { type });
        } catch (e) {
          console.warn("[downloadUrlToLocal] 下载失败，改用 fetch:", errorText(e));
          blob = await plainFetch(url);
        }
      } else {
        blob = await plainFetch(url);
      }
    } else {
      return;
    }
    if (!(await assetStore.saveBlobAsset(assetId, blob, url))) throw new Error(`资源保存失败: ${assetId}`);
  } catch (e) {
    console.error("[downloadUrlToLocal] ❌ 处理失败:", e);
  }
}

/** Both sides scaled so the longer one is `size`, rounded; null when the image already fits. */
export function displaySize(width: number, height: number, size: number): { width: number; height: number } | null {
  if (width <= size && height <= size) return null;
  const scale = size / Math.max(width, height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** A JPEG copy whose longer side is `size`; the input itself when it is no image, fits already, or fails. */
export async function resizeBlobForDisplay(blob: Blob, size: number = DISPLAY_MAX_DIM, quality: number = DISPLAY_QUALITY): Promise<Blob> {
  if (!blob.type.startsWith("image/")) return blob;
  let image;
  try {
    image = await decodeBlob(blob);
  } catch (e) {
    console.warn("[resizeBlobForDisplay] 解码失败，使用原图:", e);
    return blob;
  }
  try {
    const target = displaySize(image.width, image.height, size);
    if (!target) return blob;
    return await encodeJpegBlob(image, target.width, target.height, quality);
  } catch (e) {
    console.warn("[resizeBlobForDisplay] 缩放失败，使用原图:", e);
    return blob;
  } finally {
    image.close();
  }
}

export async function createThumbnailBlobForPreview(blob: Blob): Promise<Blob | null> {
  if (!blob.type.startsWith("image/")) return null;
  return resizeBlobForDisplay(blob, PREVIEW_CALLBACK_MAX_DIM, PREVIEW_CALLBACK_QUALITY);
}

/** The natural size of an image blob; 0 by 0 for other blobs and failures. */
export async function getImageDimensionsFromBlob(blob: Blob): Promise<{ width: number; height: number }> {
  if (!blob.type.startsWith("image/")) return { width: 0, height: 0 };
  const url = URL.createObjectURL(blob);
  try {
    const image = await decodeUrl(url, { timeoutMs: IMAGE_LOAD_TIMEOUT_MS, anonymous: false });
    return { width: image.width, height: image.height };
  } catch (e) {
    console.debug("[getImageDimensionsFromBlob] 读取尺寸失败:", e);
    return { width: 0, height: 0 };
  } finally {
    URL.revokeObjectURL(url);
  }
}

// The URL a stored download is shown under: for images a display copy registered to the asset.
async function displayUrlForStored(blob: Blob, assetId: string, preview: boolean): Promise<string> {
  if (!blob.type.startsWith("image/")) return URL.createObjectURL(blob);
  const copy = preview
    ? await resizeBlobForDisplay(blob, PREVIEW_CALLBACK_MAX_DIM, PREVIEW_CALLBACK_QUALITY)
    : await resizeBlobForDisplay(blob, DISPLAY_MAX_DIM, DISPLAY_QUALITY);
  const url = URL.createObjectURL(copy);
  registerDisplayUrlAssetId(url, assetId);
  void getImageDimensionsFromBlob(blob).then((d) => registerDisplayUrlDimensions(url, d));
  return url;
}

export interface DisplayDownloadOptions {
  /** Display copies at 720 px and quality 0.36 instead of 1024 px and 0.75. */
  usePreviewQuality?: boolean;
}

/**
 * Stores a remote result under the asset id and answers what the canvas shows: a display copy
 * for images, a blob URL otherwise, or the URL itself (possibly routed through the local
 * Jimeng API) when it cannot be downloaded.
 */
export async function downloadAndGetLocalUrl(url: string, assetId: string, _unused?: unknown, { usePreviewQuality = false }: DisplayDownloadOptions = {}): Promise<string> {
  if (!isHttpUrl(url)) return url;

  if (isJimengCdnVideoUrl(url)) {
    let blob: Blob | null = null;
    try {
      blob = await corsFetch(url);
    } catch (e) {
      console.warn("[downloadAndGetLocalUrl] 即梦资源 fetch 失败，尝试 Image + Canvas 方式", errorText(e));
      try {
        blob = await urlToPngBlob(url, JIMENG_IMAGE_LOAD_TIMEOUT_MS);
      } catch (e) {
        console.warn("[downloadAndGetLocalUrl] 即梦资源直接下载失败，改走本地代理:", e);
      }
    }
    if (blob) {
      if (await assetStore.saveBlobAsset(assetId, blob, url)) return displayUrlForStored(blob, assetId, usePreviewQuality);
      console.warn("[downloadAndGetLocalUrl] 原始 URL 下载后保存失败:", assetId);
    }
  }
  const target = getVideoDisplayUrl(url);

  let blob: Blob | null = null;
  try {
    blob = await corsFetch(target);
  } catch (e) {
    console.warn("[downloadAndGetLocalUrl] fetch CORS 失败，尝试 Image + Canvas 方式", errorText(e));
    if (isOwnOrigin(target) && (urlPath(target) ?? "").includes(VIDEO_PROXY_PATH)) {
      try {
        blob = await fetchBlob(target);
      } catch (e2) {
        console.warn("[downloadAndGetLocalUrl] 同源视频代理获取失败:", errorText(e2));
      }
    }
  }
  if (!blob) {
    try {
      blob = await urlToPngBlob(target, IMAGE_LOAD_TIMEOUT_MS);
    } catch (e) {
      console.warn("[downloadAndGetLocalUrl] Image + Canvas 方式也失败:", e);
    }
  }
  // The backend reads hosts that refuse cross-origin reads; it stands in for the public proxy,
  // which is off unless configured.
  if (!blob && isDesktop()) {
    try {
      blob = await typed(await downloadWithFallback(target, REMOTE_IMAGE_TIMEOUT_MS), target);
    } catch (e) {
      console.warn("[downloadAndGetLocalUrl] 后端下载失败:", errorText(e));
    }
  }
  if (!blob && !isLocalVideoProxyUrl(target)) {
    const proxied = resizeProxyUrl(target, false);
    if (proxied) {
      try {
        blob = await fetchBlob(proxied);
      } catch (e) {
        console.warn("[downloadAndGetLocalUrl] 图片代理下载失败:", errorText(e));
      }
    }
  }
  if (blob) {
    if (await assetStore.saveBlobAsset(assetId, blob, url)) return displayUrlForStored(blob, assetId, usePreviewQuality);
    console.error("[downloadAndGetLocalUrl] ❌ 保存失败:", assetId);
    // Nothing stored to stand for: a display copy would hide the full picture for good.
    return URL.createObjectURL(blob);
  }
  console.warn("[downloadAndGetLocalUrl] ⚠️ 无法下载图片，返回原始 URL");
  return target;
}

/** The full blob behind a display URL (its registered asset, else the fall-back id), or null. */
export async function getFullBlobForDisplayUrl(url: string, fallbackAssetId?: string | null): Promise<Blob | null> {
  const id = getAssetIdForDisplayBlobUrl(url) ?? fallbackAssetId ?? null;
  if (!id) return null;
  return assetStore.getAssetBlob(id);
}

/** A new blob URL of the full blob behind a display URL (revoke it after use), or null. */
export async function getFullBlobUrlForDisplayUrl(url: string, fallbackAssetId?: string | null): Promise<string | null> {
  const blob = await getFullBlobForDisplayUrl(url, fallbackAssetId);
  return blob ? URL.createObjectURL(blob) : null;
}

/** A loadable full-size value for showing: content of a reference, the full file of a display copy. */
export async function resolveImageUrlForDisplay(value: string): Promise<string> {
  if (isContentRef(value)) return (await contentWithRetry(value, 200)) ?? value;
  if (value.startsWith("blob:") && getAssetIdForDisplayBlobUrl(value)) return (await getFullBlobUrlForDisplayUrl(value)) ?? value;
  return value;
}

function isLocalDevServer(): boolean {
  if (typeof location === "undefined") return false;
  return (location.protocol === "http:" || location.protocol === "https:") && location.hostname === "localhost";
}

/**
 * A remote picture as a blob by the first way that works: a cross-origin fetch, the dev
 * server's image proxy (only when the page is served by one, and only when asked), the
 * backend download, then the public proxies where they are set. Null when none works.
 */
export async function downloadRemoteImage(url: string, corsFailureLog: string, useDevProxy: boolean): Promise<Blob | null> {
  const attempt = async (what: string, get: () => Promise<Blob>): Promise<Blob | null> => {
    try {
      const blob = await get();
      if (blob.size > 0) return blob;
      console.warn(`[downloadRemoteImage] ${what}: 空文件`);
    } catch (e) {
      console.warn(`[downloadRemoteImage] ${what} 失败:`, errorText(e));
    }
    return null;
  };
  try {
    const blob = await corsFetch(url);
    if (blob.size > 0) return blob;
  } catch (e) {
    console.warn(corsFailureLog, errorText(e));
  }
  const origin = pageOrigin();
  if (useDevProxy && origin && isLocalDevServer()) {
    const blob = await attempt("dev image proxy", () => fetchBlob(`${origin}/api/image-proxy?url=${encodeURIComponent(url)}`));
    if (blob) return blob;
  }
  const downloaded = await attempt("downloadWithFallback", () => downloadWithFallback(url, REMOTE_IMAGE_TIMEOUT_MS));
  if (downloaded) return downloaded;
  for (const proxied of [resizeProxyUrl(url, true), rawProxyUrl(url)]) {
    if (!proxied) continue;
    const blob = await attempt("public proxy", () => fetchBlob(proxied));
    if (blob) return blob;
  }
  return null;
}

export interface LoadableImage {
  url: string;
  /** The URL is temporary: revoke it after use. */
  revoke: boolean;
}

/** A URL a canvas can draw without tainting; display copies give way to their full file. */
export async function getLoadableImageUrl(value: string): Promise<LoadableImage> {
  if (value.startsWith("blob:") && getAssetIdForDisplayBlobUrl(value)) {
    const blob = await getFullBlobForDisplayUrl(value);
    if (blob) return { url: URL.createObjectURL(blob), revoke: true };
  }
  let src = value;
  if (isContentRef(value)) {
    const content = await contentWithRetry(value, 300);
    if (!content) {
      console.error("[getLoadableImageUrl] content_ref 解析失败:", value);
      throw new Error("图片加载失败：无法解析 content_ref");
    }
    src = content;
  }
  if (!isHttpUrl(src)) return { url: src, revoke: false };
  const blob = await downloadRemoteImage(src, "[getLoadableImageUrl] fetch CORS 失败，尝试 Velmik/代理", false);
  if (blob) return { url: URL.createObjectURL(blob), revoke: true };
  if (isDesktop()) throw new Error("无法下载图片，请检查网络或使用打包版以绕过 CORS");
  return redrawAsPng(src, IMAGE_LOAD_TIMEOUT_MS);
}

/** A data URL for drawing on the canvas: small pictures as they are, larger ones as JPEG at 1536 px. */
export async function compressImageForCanvas(value: string): Promise<string> {
  let src = value;
  if (isContentRef(value)) {
    const id = extractId(value);
    const content = await contentStore.get(id);
    if (!content) throw new Error(`content_ref 不存在: ${id}`);
    src = content;
  }
  const blob = await fetchBlob(src);
  if (blob.size <= CANVAS_COMPRESS_THRESHOLD) return blobToDataUrl(blob);
  return `data:image/jpeg;base64,${await processLargeData("process_image", blob, { ...CANVAS_COMPRESS_TARGET })}`;
}

export interface AiThumbnail {
  url: string;
  width: number;
  height: number;
}

/** A JPEG copy (quality 0.88) whose longer side is at most maxSide, for sending to AI services. */
export async function createThumbnailForAi(value: string, maxSide: number = AI_THUMBNAIL.maxSide): Promise<AiThumbnail> {
  const loadable = await getLoadableImageUrl(value);
  try {
    const image = await decodeUrl(loadable.url, { timeoutMs: AI_THUMBNAIL.timeoutMs });
    if (!image.width || !image.height) throw new Error("图片尺寸无效");
    const scale = Math.min(1, maxSide / Math.max(image.width, image.height));
    const width = Math.max(1, Math.round(image.width * scale));
    const height = Math.max(1, Math.round(image.height * scale));
    return { url: encodeJpegDataUrl(image, width, height, AI_THUMBNAIL.quality), width, height };
  } finally {
    if (loadable.revoke) URL.revokeObjectURL(loadable.url);
  }
}
