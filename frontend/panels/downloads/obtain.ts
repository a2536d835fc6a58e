// Getting the bytes of one download item: the local stores first, then the network through the
// backend, then the page's own fetches.
import { asBytes, errorText, invoke } from "../../shell";
import { assetStore, contentStore, downloadWithFallback, extractId, isContentRef, localCacheManager } from "../../media";
import { dataUrlToBlob, isHttpUrl } from "../../media/blobs";
import { getFullBlobForDisplayUrl } from "../../media/mediaFetch";
import { VIDU_STORAGE_HOST_FRAGMENTS } from "../../media/mediaHosts";
import type { DownloadItem } from "./collect";

export const CONTENT_NOT_FOUND = "内容未找到: ";
export const INVALID_URL = "无效的 URL 格式";
export const NO_FILE_DATA = "无法获取文件数据";
export const MEDIA_TIMEOUT_MS = 120_000;
export const IMAGE_LOAD_TIMEOUT_MS = 30_000;
const OPENED_IN_TAB = " 因服务器限制无法自动下载，已在新标签页打开，请手动保存";
const KIND_TEXT = { image: "图片", video: "视频", audio: "音频" } as const;

/** The body of a URL fetched by the backend, free of the page's cross-origin limits. */
export async function downloadBypassingCors(url: string): Promise<Blob> {
  const answer = await invoke<unknown>("download_file_bypass_cors", { url });
  const bytes = asBytes(answer);
  if (!bytes) throw new Error(`意外的回答类型 (${typeof answer})`);
  return new Blob([bytes as BlobPart]);
}

async function ownBytes(url: string): Promise<Blob> {
  if (url.startsWith("data:")) {
    const blob = dataUrlToBlob(url, "application/octet-stream");
    if (blob) return blob;
  }
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.blob();
}

export function loadImageAsPngBlob(url: string, timeoutMs = IMAGE_LOAD_TIMEOUT_MS): Promise<Blob> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    const timer = setTimeout(() => reject(new Error("Image loading timeout")), timeoutMs);
    img.onload = () => {
      clearTimeout(timer);
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth || img.width;
      canvas.height = img.naturalHeight || img.height;
      const ctx = canvas.getContext("2d");
      if (!ctx) return reject(new Error("Failed to get canvas context"));
      ctx.drawImage(img, 0, 0);
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("Failed to create blob from canvas"))), "image/png");
    };
    img.onerror = () => {
      clearTimeout(timer);
      reject(new Error("Failed to load image"));
    };
    img.src = url;
  });
}

const withoutQuery = (url: string) => url.split("?")[0] ?? url;
const withoutScheme = (url: string) => url.replace(/^https?:\/\//i, "");
const onViduStorage = (url: string) => VIDU_STORAGE_HOST_FRAGMENTS.some((f) => url.toLowerCase().includes(f));

async function fromAssetStore(url: string, hint: string | undefined, full: boolean): Promise<Blob | null> {
  for (const key of [url, withoutQuery(url), withoutScheme(url)]) {
    const blob = await assetStore.getAssetBlobByRemoteUrl(key);
    if (blob) return blob;
  }
  if (full && hint) {
    const blob = await assetStore.getAssetBlob(hint);
    if (blob) return blob;
  }
  return null;
}

async function corsFetch(url: string): Promise<Blob> {
  const res = await fetch(url, { mode: "cors", credentials: "omit" });
  if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`);
  return res.blob();
}

function retype(blob: Blob, type: string): Blob {
  return blob.type ? blob : new Blob([blob], { type });
}

async function fromNetwork(item: DownloadItem): Promise<Blob> {
  const { url, type, name } = item;
  try {
    if (type !== "image" || onViduStorage(url)) {
      const blob = await downloadWithFallback(url, MEDIA_TIMEOUT_MS);
      return type === "video" ? retype(blob, "video/mp4") : type === "audio" ? retype(blob, "audio/mpeg") : blob;
    }
    return await downloadBypassingCors(url);
  } catch (e) {
    console.warn("[download] 后台下载失败，尝试浏览器下载:", item.name, errorText(e));
  }
  try {
    return await corsFetch(url);
  } catch (e) {
    console.warn("[download] CORS 下载失败:", item.name, errorText(e));
  }
  try {
    // An error page is no file: only a success, or an opaque answer that carries bytes, counts.
    const res = await fetch(url, { mode: "no-cors" });
    const blob = res.ok || res.type === "opaque" ? await res.blob() : null;
    if (blob && blob.size > 0) return blob;
  } catch (e) {
    console.warn("[download] no-cors 下载失败:", item.name, errorText(e));
  }
  if (type === "image") {
    try {
      return await loadImageAsPngBlob(url);
    } catch (e) {
      console.warn("[download] 图片绘制失败:", item.name, errorText(e));
    }
  }
  window.open(url, "_blank");
  throw new Error(`${KIND_TEXT[type]} "${name}"${OPENED_IN_TAB}`);
}

/** The bytes of an item of a selection download. */
export async function obtainSelectedFile(item: DownloadItem): Promise<Blob> {
  let url = item.url;
  if (isContentRef(url)) {
    const id = extractId(url);
    const content = await contentStore.get(id);
    if (!content) throw new Error(CONTENT_NOT_FOUND + id);
    url = content;
  }
  if (item.assetIdHint && localCacheManager.hasAsset(item.assetIdHint)) {
    try {
      const cached = await localCacheManager.readAsset(item.assetIdHint);
      if (cached) return cached.blob;
    } catch (e) {
      console.warn("[download] 读取本地缓存失败:", errorText(e));
    }
  }
  let blob: Blob | null;
  if (url.startsWith("data:")) blob = await ownBytes(url);
  else if (url.startsWith("blob:")) blob = (item.type === "image" ? await getFullBlobForDisplayUrl(url, item.assetIdHint) : null) ?? (await ownBytes(url));
  else if (isHttpUrl(url)) blob = (await fromAssetStore(url, item.assetIdHint, true)) ?? (await fromNetwork({ ...item, url }));
  else throw new Error(INVALID_URL);
  if (!blob) throw new Error(NO_FILE_DATA);
  return blob;
}

/** The bytes of a listed file (the storyboard's videos). */
export async function obtainListedFile(file: { url: string; name: string }): Promise<Blob> {
  const { url, name } = file;
  let blob: Blob;
  if (url.startsWith("data:") || url.startsWith("blob:")) blob = await ownBytes(url);
  else if (isHttpUrl(url)) {
    const stored = await fromAssetStore(url, undefined, false);
    if (stored) blob = stored;
    else {
      try {
        blob = await downloadBypassingCors(url);
      } catch (e) {
        console.warn("[download] 后台下载失败，尝试浏览器下载:", name, errorText(e));
        const res = await fetch(url, { mode: "cors", credentials: "omit" });
        if (!res.ok) throw new Error(`HTTP ${res.status}`, { cause: e });
        blob = await res.blob();
      }
    }
  } else throw new Error(INVALID_URL);
  return !blob.type && /\.(mp4|webm)$/i.test(name) ? new Blob([blob], { type: "video/mp4" }) : blob;
}
