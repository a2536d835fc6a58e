// Large media work that may leave the page: above 100 MiB, when the script heap is more than
// 70 % full, or on request, the backend re-encodes; otherwise (and when the backend fails) the
// page does it on a canvas. Also the memory figures that decide it.
import { errorText, invoke, isDesktop } from "../shell";
import { blobToDataUrl, dataUrlToBlob } from "./blobs";
import { readHeap } from "./heap";
import { decodeBlob, encodeJpegBlob, hasCanvas2d, type DecodedImage } from "./imageCanvas";

const MiB = 1024 * 1024;
export const KELV_SIZE_THRESHOLD = 100 * MiB;
export const HEAP_PRESSURE_PERCENT = 70;

const KNOWN_OPERATIONS: ReadonlySet<string> = new Set(["process_image", "process_file", "process_video", "compress_data"]);

export interface LargeDataOptions {
  maxDimension?: number;
  quality?: number;
  /** Largest size of the answer in bytes, by the base64 estimate. */
  maxSize?: number;
  [option: string]: unknown;
}

/** The byte size this module gives base64 text: ceil(length × 3 / 4), padding included. */
export function base64SizeEstimate(base64: string): number {
  return Math.ceil((base64.length * 3) / 4);
}

/** The text after the first comma, or all of it. */
export function afterFirstComma(text: string): string {
  return text.slice(text.indexOf(",") + 1);
}

/** What a try's answer means for the ladder: keep it, try the next step, or end the ladder. */
export type TryVerdict = "take" | "next" | "stop";

/**
 * Encodes each try in turn and answers the first the judge takes, else null with the last
 * encoding in `last` (when any try ran).
 */
export async function firstTaken<T>(tries: readonly T[], encode: (t: T) => Promise<string>, judge: (out: string, t: T) => TryVerdict): Promise<{ taken: string | null; last: string | null }> {
  let last: string | null = null;
  for (const t of tries) {
    last = await encode(t);
    const verdict = judge(last, t);
    if (verdict === "take") return { taken: last, last };
    if (verdict === "stop") break;
  }
  return { taken: null, last };
}

/** The qualities min(quality, 0.95), then 0.1 less each time while at least 0.25. */
function qualityLadder(quality: number): number[] {
  const out: number[] = [];
  for (let q = Math.min(quality, 0.95); q >= 0.25; q -= 0.1) out.push(q);
  return out;
}

const SHRINK_SCALES = [0.85, 0.75, 0.65, 0.55, 0.45, 0.35];

/**
 * Encodes at the quality ladder from min(quality, 0.95) until the answer fits maxSize, then at
 * 0.85 down to 0.35 of the size at quality 0.25. The last try is answered even when it is
 * still too large.
 */
export async function shrinkToFit(encode: (scale: number, quality: number) => Promise<string>, quality: number, maxSize: number): Promise<string> {
  const tries = [...qualityLadder(quality).map((q) => [1, q] as const), ...SHRINK_SCALES.map((s) => [s, 0.25] as const)];
  const { taken, last } = await firstTaken(tries, ([s, q]) => encode(s, q), (out) => (base64SizeEstimate(out) <= maxSize ? "take" : "next"));
  return taken ?? last ?? "";
}

/** The picture type by its first two bytes; JPEG when they are unknown or undecodable. */
export function sniffImageType(base64: string): string {
  try {
    const head = atob(base64.replace(/\s+/g, "").slice(0, 4));
    const a = head.charCodeAt(0);
    const b = head.charCodeAt(1);
    if (a === 0xff && b === 0xd8) return "image/jpeg";
    if (a === 0x89 && b === 0x50) return "image/png";
  } catch {
    // Undecodable heads count as JPEG, as unknown ones do.
  }
  return "image/jpeg";
}

const prepareData = async (data: string | Blob): Promise<string> => (typeof data === "string" ? data : afterFirstComma(await blobToDataUrl(data)));

async function processImageInPage(data: string | Blob, options: LargeDataOptions): Promise<string> {
  let source: Blob | null = typeof data === "string" ? null : data;
  if (typeof data === "string") {
    const base64 = afterFirstComma(data);
    source = dataUrlToBlob(`data:${sniffImageType(base64)};base64,${base64}`);
  }
  if (!source) throw new Error("图片加载失败");
  const image: DecodedImage = await decodeBlob(source);
  try {
    if (!hasCanvas2d()) return prepareData(data);
    const maxDimension = options.maxDimension ?? 4096;
    let width = image.width;
    let height = image.height;
    if (width > maxDimension || height > maxDimension) {
      const fit = Math.min(maxDimension / width, maxDimension / height);
      width = Math.max(1, Math.floor(width * fit));
      height = Math.max(1, Math.floor(height * fit));
    }
    const encode = async (scale: number, quality: number): Promise<string> => {
      const jpeg = await encodeJpegBlob(image, Math.max(1, Math.floor(width * scale)), Math.max(1, Math.floor(height * scale)), quality);
      return afterFirstComma(await blobToDataUrl(jpeg));
    };
    return await shrinkToFit(encode, options.quality ?? 0.9, options.maxSize ?? 4.5 * MiB);
  } finally {
    image.close();
  }
}

export interface JSHeapMemory {
  used: number;
  total: number;
  limit: number;
  usagePercent: number;
}

/** The script heap's counters, or null where the webview has none. */
export function getJSHeapMemory(): JSHeapMemory | null {
  const heap = readHeap();
  if (!heap) return null;
  return { used: heap.used, total: heap.total ?? 0, limit: heap.limit, usagePercent: (heap.used / heap.limit) * 100 };
}

/**
 * Runs a large-data operation. For "process_image" the answer is bare base64 of a JPEG
 * (callers prefix "data:image/jpeg;base64,"); other known operations answer the data as sent
 * (a blob as base64).
 */
export async function processLargeData(operation: string, data: string | Blob, options?: LargeDataOptions, force = false): Promise<string> {
  // An unknown operation would fail in the backend and again in the page: refuse it at once.
  if (!KNOWN_OPERATIONS.has(operation)) throw new Error(`不支持的操作: ${operation}`);
  const size = typeof data === "string" ? base64SizeEstimate(data) : data.size;
  const heapPercent = getJSHeapMemory()?.usagePercent ?? 0;
  if (isDesktop() && (force || size >= KELV_SIZE_THRESHOLD || heapPercent > HEAP_PRESSURE_PERCENT)) {
    try {
      // Text goes as it is (a data URL keeps its head); a blob goes as bare base64.
      const args: Record<string, unknown> = { operation, data: await prepareData(data) };
      if (options) args.options = JSON.stringify(options);
      return await invoke<string>("process_large_data_kelv", args);
    } catch (e) {
      console.warn("[LargeDataProcessor] 后端处理失败，改为页面内处理:", errorText(e));
    }
  }
  if (operation === "process_image") return processImageInPage(data, options ?? {});
  return prepareData(data);
}

export interface SystemMemoryInfo {
  total_memory_gb: number;
  platform: string;
  message: string;
}

const UNKNOWN_MEMORY: SystemMemoryInfo = { total_memory_gb: 0, platform: "unknown", message: "无法获取内存信息" };

export async function getSystemMemoryInfo(): Promise<SystemMemoryInfo> {
  // A browser has no backend to ask.
  if (!isDesktop()) return { ...UNKNOWN_MEMORY };
  try {
    return await invoke<SystemMemoryInfo>("get_system_memory_info");
  } catch (e) {
    console.warn("[getSystemMemoryInfo] 获取内存信息失败:", errorText(e));
    return { ...UNKNOWN_MEMORY };
  }
}

export interface MemoryStatus {
  jsHeapUsed: number;
  jsHeapLimit: number;
  jsHeapUsagePercent: number;
  systemTotalGB: number;
  shouldUseKelv: boolean;
  recommendation: string;
}

export async function getMemoryStatus(): Promise<MemoryStatus> {
  const heap = getJSHeapMemory();
  const percent = heap?.usagePercent ?? 0;
  const info = await getSystemMemoryInfo();
  const shouldUseKelv = percent > HEAP_PRESSURE_PERCENT;
  return {
    jsHeapUsed: heap?.used ?? 0,
    jsHeapLimit: heap?.limit ?? 0,
    jsHeapUsagePercent: percent,
    systemTotalGB: Number(info.total_memory_gb) || 0,
    shouldUseKelv,
    recommendation: !heap
      ? "无法读取页面内存信息，按常规方式处理"
      : shouldUseKelv
        ? "页面内存占用较高，建议交由后端处理大文件"
        : "内存充足，可在页面内处理",
  };
}
