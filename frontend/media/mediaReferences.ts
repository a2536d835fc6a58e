// Any media reference a node or history item holds, as a blob; large images shrunk for APIs.
import { base64ToBytes, parseDataUrl } from "./blobs";
import { contentStore, extractId, isContentRef } from "./contentStore";
import { imageSizeOfBlob } from "./imageHeader";
import { fetchBlob, resizeBlobForDisplay } from "./mediaFetch";

export const API_IMAGE_MAX_SIDE = 2048;
export const API_IMAGE_JPEG_QUALITY = 0.88;

export interface ResolveOptions {
  /** Default true: images larger than the API side are re-encoded. */
  compressForApi?: boolean;
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

async function fetchOwnBlob(url: string): Promise<Blob> {
  return (await fetch(url)).blob();
}

/**
 * The data URL decoded without fetch: "data:<type>;base64,<data>", else anything with a comma
 * after its first character read as Base64; throws "无法解析 base64 data URL 格式" otherwise.
 */
export function parseDataUrlByHand(text: string): Blob {
  const whole = parseDataUrl(text, "application/octet-stream");
  if (whole) return new Blob([base64ToBytes(whole.base64) as Uint8Array<ArrayBuffer>], { type: whole.mimeType });
  const comma = text.indexOf(",");
  if (comma <= 0) throw new Error("无法解析 base64 data URL 格式");
  const head = text.slice(0, comma);
  const semi = head.indexOf(";");
  const type = head.slice("data:".length, semi < 0 ? head.length : semi) || "application/octet-stream";
  return new Blob([base64ToBytes(text.slice(comma + 1)) as Uint8Array<ArrayBuffer>], { type });
}

async function dataUrlBlob(text: string): Promise<Blob> {
  try {
    return await fetchOwnBlob(text);
  } catch (e) {
    console.warn("[getBlobFromUrl] Fetch data URL 失败，尝试手动解析:", e);
  }
  let handError: unknown;
  try {
    return parseDataUrlByHand(text);
  } catch (e) {
    handError = e;
    console.error("[getBlobFromUrl] 手动解析 base64 失败:", e);
  }
  try {
    return await fetchOwnBlob(text);
  } catch {
    throw new Error(`Base64 data URL 转换失败: ${messageOf(handError)}`, { cause: handError });
  }
}

async function resolveRaw(reference: string): Promise<Blob> {
  if (isContentRef(reference)) {
    try {
      await contentStore.init();
      const id = extractId(reference);
      const content = await contentStore.get(id);
      if (!content) throw new Error(`content_ref 不存在: ${id}`);
      return await resolveRaw(content);
    } catch (e) {
      throw new Error(`content_ref 解析失败: ${messageOf(e)}`, { cause: e });
    }
  }
  if (reference.startsWith("data:")) return dataUrlBlob(reference);
  if (reference.startsWith("http://") || reference.startsWith("https://")) {
    try {
      return await fetchBlob(reference, { mode: "cors" });
    } catch (e) {
      throw new Error(`HTTP URL 获取失败: ${messageOf(e)}`, { cause: e });
    }
  }
  if (reference.startsWith("blob:")) {
    try {
      return await fetchOwnBlob(reference);
    } catch (e) {
      throw new Error(`Blob URL 已失效或无法访问，请使用原始URL或从缓存重新加载: ${messageOf(e)}`, { cause: e });
    }
  }
  throw new Error(`不支持的 URL 类型: ${reference.slice(0, 50)}...`);
}

/** Rejects only with the texts of its five kinds of reference. */
export async function resolveMediaBlob(reference: string, { compressForApi = true }: ResolveOptions = {}): Promise<Blob> {
  const blob = await resolveRaw(reference);
  return compressForApi ? downscaleImageForApi(blob) : blob;
}

/** Never rejects: any failure hands the blob back. Images that fit keep their own bytes. */
export async function downscaleImageForApi(blob: Blob): Promise<Blob> {
  if (!blob.type.startsWith("image/")) return blob;
  // The header answers for most pictures that fit, without decoding them.
  try {
    const size = await imageSizeOfBlob(blob);
    if (size && size.width > 0 && size.height > 0 && size.width <= API_IMAGE_MAX_SIDE && size.height <= API_IMAGE_MAX_SIDE) return blob;
  } catch (e) {
    console.debug("[downscaleImageForApi] 读取图片头失败，改为解码:", e);
  }
  return resizeBlobForDisplay(blob, API_IMAGE_MAX_SIDE, API_IMAGE_JPEG_QUALITY);
}
