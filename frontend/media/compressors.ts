// JPEG compressors that fit images to the size rules of the services that take them: the
// super-resolution service, chat and agent requests, Kling and Vidu. Each returns its smallest
// try rather than failing when a target size cannot be reached.
import { canvasContext, loadImageElement, makeCanvas, releaseCanvas } from "./imageCanvas";
import { afterFirstComma, base64SizeEstimate, firstTaken, getMemoryStatus, processLargeData, type TryVerdict } from "./largeData";
import { getBase64FromUrl } from "./mediaHelpers";

const KiB = 1024;
const MiB = 1024 * KiB;
// Beyond this the compressors hand the work to the large-data path first.
const LARGE_DATA_SIZE = 5 * MiB;
const LOAD_TIMEOUT_MS = 60_000;
const NO_CONTEXT = "无法创建 Canvas 上下文";

/** An API answer between these sizes is neither wastefully large nor needlessly blurred. */
const API_WINDOW_MIN = 100 * KiB;
const API_WINDOW_MAX_AS_GIVEN = 5 * MiB;
const API_QUALITIES = [0.92, 0.89, 0.86, 0.83, 0.8, 0.77];
const API_SCALES = [0.9, 0.85, 0.8, 0.75];
const SUPER_RES_QUALITIES = [0.95, 0.85, 0.75, 0.65, 0.55, 0.45, 0.35];
const SUPER_RES_SCALES = [0.8, 0.7, 0.6, 0.5, 0.4, 0.3];

const KLING_MIN_SIDE = 300;
const KLING_AS_GIVEN_MAX = 4.5 * MiB;
const VIDU_MAX_RATIO = 4;
const VIDU_AS_GIVEN_MAX = 11 * MiB;

interface Size {
  w: number;
  h: number;
}

const jpegSize = (dataUrl: string): number => base64SizeEstimate(afterFirstComma(dataUrl));

function loadImage(url: string, errorMessage: string, anonymous = true): Promise<HTMLImageElement> {
  return loadImageElement(url, { timeoutMs: LOAD_TIMEOUT_MS, timeoutMessage: errorMessage, errorMessage, anonymous });
}

/** Base64 of an image: a data URL's text after its first comma, any other URL fetched. */
async function base64Of(url: string): Promise<string> {
  if (url.startsWith("data:")) return url.includes(",") ? afterFirstComma(url) : "";
  return getBase64FromUrl(url);
}

/** Scaled by min(max / w, max / h), rounded down, when a side exceeds max. */
function fitWithin({ w, h }: Size, max: number): Size {
  if (w <= max && h <= max) return { w, h };
  const r = Math.min(max / w, max / h);
  return { w: Math.max(1, Math.floor(w * r)), h: Math.max(1, Math.floor(h * r)) };
}

/** Raises the shorter side to minSide (rounding up), never beyond the cap. */
function raiseShortSide({ w, h }: Size, minSide: number, cap: Size): Size {
  const short = Math.min(w, h);
  if (minSide <= 0 || short >= minSide) return { w, h };
  const f = minSide / short;
  return { w: Math.min(cap.w, Math.ceil(w * f)), h: Math.min(cap.h, Math.ceil(h * f)) };
}

const scaled = ({ w, h }: Size, f: number): Size => ({ w: Math.max(1, Math.floor(w * f)), h: Math.max(1, Math.floor(h * f)) });

/**
 * Draws an image at chosen sizes and encodes JPEG data URLs; the canvas of the last size is
 * kept, so a run of qualities draws once.
 */
class JpegEncoder {
  private canvas: HTMLCanvasElement | null = null;

  constructor(private readonly image: CanvasImageSource) {}

  encode(size: Size, quality: number): string {
    if (!this.canvas || this.canvas.width !== size.w || this.canvas.height !== size.h) {
      this.release();
      this.canvas = makeCanvas(size.w, size.h);
      canvasContext(this.canvas, NO_CONTEXT).drawImage(this.image, 0, 0, size.w, size.h);
    }
    return this.canvas.toDataURL("image/jpeg", quality);
  }

  release(): void {
    if (this.canvas) releaseCanvas(this.canvas);
    this.canvas = null;
  }
}

/** Throws the compressors' text when the page cannot draw. */
function requireContext(): void {
  const probe = makeCanvas(1, 1);
  try {
    canvasContext(probe, NO_CONTEXT);
  } finally {
    releaseCanvas(probe);
  }
}

const kib = (bytes: number): string => `${(bytes / KiB).toFixed(1)}KB`;

/** Bare Base64 JPEG within maxSize and maxDimension, for the super-resolution service. */
export async function compressImageForSuperRes(imageUrl: string, maxSize = 4.5 * MiB, maxDimension = 4096, onProgress?: (line: string) => void): Promise<string> {
  const report = (line: string): void => {
    console.log("[compressImageForSuperRes]", line);
    onProgress?.(line);
  };
  try {
    const base64 = await base64Of(imageUrl);
    const size = base64SizeEstimate(base64);
    report(`原始大小: ${kib(size)}`);
    if (size >= LARGE_DATA_SIZE || (await getMemoryStatus()).shouldUseKelv) {
      const out = await processLargeData("process_image", base64, { maxDimension, maxSize, quality: 0.9 }, true);
      if (base64SizeEstimate(out) <= maxSize) {
        report(`后端压缩完成: ${kib(base64SizeEstimate(out))}`);
        return out;
      }
      report(`后端结果仍超过目标大小 (${kib(base64SizeEstimate(out))})，改为页面内压缩`);
    }
  } catch (e) {
    console.warn("[compressImageForSuperRes] 大数据处理失败，改为页面内压缩:", e);
  }

  const img = await loadImage(imageUrl, "图片加载失败");
  const fitted = fitWithin({ w: img.naturalWidth, h: img.naturalHeight }, maxDimension);
  if (fitted.w !== img.naturalWidth || fitted.h !== img.naturalHeight) report(`缩放: ${img.naturalWidth}x${img.naturalHeight} → ${fitted.w}x${fitted.h}`);
  requireContext();
  const encoder = new JpegEncoder(img);
  try {
    const tries = [...SUPER_RES_QUALITIES.map((q) => ({ size: fitted, q })), ...SUPER_RES_SCALES.map((f) => ({ size: scaled(fitted, f), q: 0.3 }))];
    const { taken, last } = await firstTaken(
      tries,
      async (t) => encoder.encode(t.size, t.q),
      (out, t) => {
        report(`尝试 ${t.size.w}x${t.size.h} 质量 ${t.q}: ${kib(jpegSize(out))}`);
        return jpegSize(out) <= maxSize ? "take" : "next";
      },
    );
    const result = taken ?? last ?? "";
    if (taken) report(`最终大小: ${kib(jpegSize(taken))}`);
    else report(`警告: 未能压缩到目标大小 ${kib(maxSize)}，使用最小结果 ${kib(jpegSize(result))}`);
    return afterFirstComma(result);
  } finally {
    encoder.release();
  }
}

function sidesFit({ w, h }: Size, maxDimension: number, minSide: number): boolean {
  return w <= maxDimension && h <= maxDimension && (minSide <= 0 || (w >= minSide && h >= minSide));
}

/**
 * A JPEG data URL of about targetSize and at most maxSize, sides within maxDimension and (when
 * given) at least minSide. A data URL that already meets the rules comes back untouched.
 */
export async function compressImageForAPI(imageUrl: string, targetSize = 1.5 * MiB, maxSize = 3 * MiB, maxDimension = 1920, minSide = 0): Promise<string> {
  if (imageUrl.startsWith("data:")) {
    try {
      const size = jpegSize(imageUrl);
      const dims = await getImageDimensions(imageUrl);
      if (size >= API_WINDOW_MIN && (size <= API_WINDOW_MAX_AS_GIVEN || size <= maxSize) && sidesFit(dims, maxDimension, minSide)) return imageUrl;
    } catch (e) {
      console.warn("[compressImageForAPI] 无法测量图片，继续压缩:", e);
    }
  }

  try {
    const base64 = await base64Of(imageUrl);
    if (base64SizeEstimate(base64) >= LARGE_DATA_SIZE || (await getMemoryStatus()).shouldUseKelv) {
      const out = `data:image/jpeg;base64,${await processLargeData("process_image", base64, { maxDimension, maxSize: targetSize, quality: 0.92 })}`;
      // The backend reads maxSize as a side length and ignores byte limits: check what came back.
      const size = jpegSize(out);
      const dims = await getImageDimensions(out);
      if (size <= maxSize && sidesFit(dims, maxDimension, minSide)) return out;
      console.warn(`[compressImageForAPI] 大数据处理结果不合要求 (${kib(size)}, ${dims.w}x${dims.h})，改为页面内压缩`);
    }
  } catch (e) {
    console.warn("[compressImageForAPI] 大数据处理失败，改为页面内压缩:", e);
  }

  const img = await loadImage(imageUrl, "图片加载失败");
  const natural = { w: img.naturalWidth, h: img.naturalHeight };
  const base = raiseShortSide(fitWithin(natural, maxDimension), minSide, natural);
  requireContext();
  const windowRule = (out: string): TryVerdict => {
    const size = jpegSize(out);
    if (size > maxSize) return "next";
    return size >= API_WINDOW_MIN ? "take" : "stop";
  };
  const encoder = new JpegEncoder(img);
  try {
    const byQuality = await firstTaken(API_QUALITIES, async (q) => encoder.encode(base, q), windowRule);
    if (byQuality.taken) return byQuality.taken;
    // The scale pass ends where a side would fall below minSide; the factors only shrink.
    const sizes = API_SCALES.map((f) => scaled(base, f));
    const tooSmall = minSide > 0 ? sizes.findIndex((s) => s.w < minSide || s.h < minSide) : -1;
    const allowed = tooSmall < 0 ? sizes : sizes.slice(0, tooSmall);
    const byScale = await firstTaken(allowed, async (s) => encoder.encode(s, 0.85), windowRule);
    if (byScale.taken) return byScale.taken;
    const last = raiseShortSide(scaled(base, 0.7), minSide, base);
    return encoder.encode(last, 0.8);
  } finally {
    encoder.release();
  }
}

/** Kling takes sides of at least 300 px and bodies up to 10 MiB. */
export async function compressImageForKling(imageUrl: string): Promise<string> {
  const { w, h } = await getImageDimensions(imageUrl);
  if (w < KLING_MIN_SIDE || h < KLING_MIN_SIDE) return imageUrl;
  if (imageUrl.startsWith("data:")) {
    const size = jpegSize(imageUrl);
    if (size > 0 && size <= KLING_AS_GIVEN_MAX) return imageUrl;
  }
  const out = await compressImageForAPI(imageUrl, 6 * MiB, 10 * MiB, 1920, KLING_MIN_SIDE);
  if (jpegSize(out) > 10 * MiB) console.warn(`[compressImageForKling] 压缩后仍超过 10MB: ${kib(jpegSize(out))}`);
  return out;
}

/** The crop of a picture to Vidu's aspect ratios, 1:4 to 4:1, centred. */
export function viduCrop({ w, h }: Size): { x: number; y: number; w: number; h: number } {
  const ratio = w / h;
  if (ratio > VIDU_MAX_RATIO) {
    const width = Math.round(h * VIDU_MAX_RATIO);
    return { x: Math.round((w - width) / 2), y: 0, w: width, h };
  }
  if (ratio < 1 / VIDU_MAX_RATIO) {
    const height = Math.round(w / (1 / VIDU_MAX_RATIO));
    return { x: 0, y: Math.round((h - height) / 2), w, h: height };
  }
  return { x: 0, y: 0, w, h };
}

/** A JPEG within Vidu's aspect ratios and 11 MiB; the input itself when the page cannot draw. */
export async function compressImageForVidu(imageUrl: string): Promise<string> {
  const img = await loadImage(imageUrl, "Vidu 图片加载失败");
  const crop = viduCrop({ w: img.naturalWidth, h: img.naturalHeight });
  const canvas = makeCanvas(crop.w, crop.h);
  let jpeg: string;
  try {
    const ctx = canvas.getContext("2d");
    if (!ctx) return imageUrl;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(img, crop.x, crop.y, crop.w, crop.h, 0, 0, crop.w, crop.h);
    jpeg = canvas.toDataURL("image/jpeg", 0.9);
  } finally {
    releaseCanvas(canvas);
  }
  if (jpegSize(jpeg) <= VIDU_AS_GIVEN_MAX) return jpeg;
  return compressImageForAPI(jpeg, 8 * MiB, 11 * MiB, Math.max(crop.w, crop.h));
}

/** A JPEG data URL of the picture at its natural size; JPEG data URLs and empty values pass. */
export async function ensureJpegDataUrl(url: string): Promise<string> {
  if (!url || typeof url !== "string" || url.startsWith("data:image/jpeg")) return url;
  const img = await loadImage(url, "Failed to load image");
  const canvas = makeCanvas(img.naturalWidth, img.naturalHeight);
  try {
    canvasContext(canvas, "Cannot get canvas context").drawImage(img, 0, 0);
    return canvas.toDataURL("image/jpeg", 0.9);
  } finally {
    releaseCanvas(canvas);
  }
}

/** The natural pixel size of an image URL. */
export async function getImageDimensions(url: string): Promise<{ w: number; h: number }> {
  const img = await loadImage(url, "Failed to load image", false);
  return { w: img.naturalWidth, h: img.naturalHeight };
}
