// Export-side conversion: every media URL inside a value becomes a data URL, with JPEG
// compression, a time-out per URL, progress and, on request, a placeholder for failures.
import { sleep } from "../common/sleep";
import { blobToDataUrl } from "./blobs";
import { drawJpeg, hasTransparency, loadImage } from "./canvasKit";

export interface ConvertOptions {
  onFailedBehavior?: "keep" | "placeholder";
  silentFail?: boolean;
  /** Fields whose images are embedded without compression. */
  preserveOriginalFields?: readonly string[];
  timeoutMs?: number;
}

export interface ConvertCounter {
  count: number;
  current: number;
}

export type ConvertProgress = (percent: number, message: string, phase: "export") => void;

const PLACEHOLDER_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">' +
  '<rect width="100" height="100" fill="#374151"/>' +
  '<text x="50" y="55" font-size="12" fill="#9ca3af" text-anchor="middle" font-family="sans-serif">N/A</text></svg>';
export const PLACEHOLDER_IMAGE = `data:image/svg+xml;base64,${btoa(PLACEHOLDER_SVG)}`;

const MAX_DEPTH = 10;
const MEDIA_PATH = /\.(jpe?g|png|gif|webp|mp4|webm|mov|avi|mp3|wav|ogg|m4a|aac)$/i;
const JPEG_KEEP_BYTES = 0.5 * 1024 * 1024;

/** Whether `convertUrlsToDataURLs` converts this text. */
export function isConvertibleUrl(text: string): boolean {
  const t = text.trim();
  if (t.startsWith("data:")) return false;
  if (t.startsWith("http://") || t.startsWith("https://") || t.startsWith("blob:") || t.startsWith("file://")) return true;
  if (/^[A-Za-z]:[\\/]/.test(t)) return true;
  return t.startsWith("/") && MEDIA_PATH.test(t);
}

export function countUrls(value: unknown, depth = 0): number {
  if (depth > MAX_DEPTH || value === null || value === undefined) return 0;
  if (typeof value === "string") return isConvertibleUrl(value) ? 1 : 0;
  if (Array.isArray(value)) return value.reduce<number>((n, v) => n + countUrls(v, depth + 1), 0);
  if (typeof value === "object") return Object.values(value).reduce<number>((n, v) => n + countUrls(v, depth + 1), 0);
  return 0;
}

/**
 * Re-encodes an image data URL as JPEG, scaled to fit maxSide. Small JPEGs stay as they are,
 * and so does an image with transparent pixels: JPEG would flatten them onto black.
 */
export async function compressImage(dataUrl: string, maxSide = 2048, quality = 0.85): Promise<string> {
  const isJpeg = dataUrl.startsWith("data:image/jpeg");
  if (isJpeg) {
    const comma = dataUrl.indexOf(",");
    if (((dataUrl.length - comma - 1) * 3) / 4 < JPEG_KEEP_BYTES) return dataUrl;
  }
  let image;
  try {
    image = await loadImage(dataUrl);
  } catch {
    return dataUrl;
  }
  try {
    if (!isJpeg && hasTransparency(image) !== false) return dataUrl;
    let { width, height } = image;
    if (width > maxSide || height > maxSide) {
      const scale = maxSide / Math.max(width, height);
      width = Math.floor(width * scale);
      height = Math.floor(height * scale);
    }
    return drawJpeg(image, width, height, quality, { opaque: true, smoothing: "high" }) ?? dataUrl;
  } catch (e) {
    console.warn("[compressImage] 压缩失败:", e);
    return dataUrl;
  }
}

function isPreservedField(field: string | undefined, preserved: readonly string[]): boolean {
  if (!field) return false;
  // Masks must keep their exact pixels and alpha.
  if (field.toLowerCase().includes("mask")) return true;
  return preserved.some((name) => field === name || field.endsWith(`_${name}`) || field.includes(`[${name}]`));
}

async function fetchAsDataUrl(url: string): Promise<string> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return blobToDataUrl(await res.blob());
}

export async function urlToDataURL(
  url: string,
  compress: boolean,
  failures?: string[],
  options: ConvertOptions = {},
  field?: string,
): Promise<string> {
  const preserved = isPreservedField(field, options.preserveOriginalFields ?? []);
  if (preserved && field) console.log(`[urlToDataURL] 保留原图不压缩，字段: ${field}`);
  const shrink = compress && !preserved;
  if (!url || url.startsWith("data:")) {
    if (shrink && url.startsWith("data:image/") && !url.startsWith("data:image/jpeg")) return compressImage(url);
    return url;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error("转换超时")), options.timeoutMs ?? 2_500);
    });
    const convert = (async () => {
      const dataUrl = await fetchAsDataUrl(url);
      if (shrink && dataUrl.startsWith("data:image/")) {
        try {
          return await compressImage(dataUrl);
        } catch {
          return dataUrl;
        }
      }
      return dataUrl;
    })();
    return await Promise.race([convert, timeout]);
  } catch (e) {
    if (!options.silentFail) console.warn("[urlToDataURL] 转换失败:", url.slice(0, 60), e);
    failures?.push(url);
    return options.onFailedBehavior === "placeholder" ? PLACEHOLDER_IMAGE : url;
  } finally {
    clearTimeout(timer);
  }
}

export async function convertUrlsToDataURLs<T>(
  value: T,
  depth = 0,
  onProgress?: ConvertProgress,
  counter: ConvertCounter = { count: 0, current: 0 },
  failures?: string[],
  options: ConvertOptions = {},
  field?: string,
): Promise<T> {
  if (depth > MAX_DEPTH || value === null || value === undefined) return value;
  if (typeof value === "string") {
    if (!isConvertibleUrl(value)) return value;
    counter.current++;
    if (counter.count > 0) onProgress?.((counter.current / counter.count) * 100, `正在转换 ${counter.current}/${counter.count}`, "export");
    return (await urlToDataURL(value.trim(), true, failures, options, field)) as T;
  }
  if (Array.isArray(value)) {
    const out: unknown[] = new Array(value.length);
    for (let i = 0; i < value.length; i += 5) {
      const group = value.slice(i, i + 5);
      const done = await Promise.all(group.map((v) => convertUrlsToDataURLs(v, depth + 1, onProgress, counter, failures, options, field)));
      done.forEach((v, k) => (out[i + k] = v));
      if (i > 0 && i % 10 === 0) await sleep(5);
    }
    return out as T;
  }
  if (typeof value === "object") {
    const entries = Object.entries(value as Record<string, unknown>);
    const out: Record<string, unknown> = {};
    for (let i = 0; i < entries.length; i += 10) {
      const group = entries.slice(i, i + 10);
      const done = await Promise.all(
        group.map(([key, v]) => convertUrlsToDataURLs(v, depth + 1, onProgress, counter, failures, options, key)),
      );
      done.forEach((v, k) => (out[group[k]![0]] = v));
      if (i > 0 && i % 20 === 0) await sleep(5);
    }
    return out as T;
  }
  return value;
}
