// Large media work that may leave the page: above 100 MiB, when the script heap is more than
// 70 % full, or on request, the backend re-encodes; otherwise (and when the backend fails) the
// page does it on a canvas. Also the memory figures that decide it.
import { errorText, invoke, isDesktop } from "../shell";
import { blobToDataUrl, dataUrlToBlob } from "./blobs";
import { heapUsagePercent, readHeap } from "./heap";
import { decodeBlob, encodeJpegBlob, type DecodedImage } from "./imageCanvas";

const MiB = 1024 * 1024;
export const KELV_SIZE_THRESHOLD = 100 * MiB;
export const HEAP_PRESSURE_PERCENT = 70;

const KNOWN_OPERATIONS: ReadonlySet<string> = new Set(["process_image", "process_file", "process_video", "compress_data"]);

export interface LargeDataOptions {
  maxDimension?: number;
  quality?: number;
  /** Largest decoded size of the answer in bytes. */
  maxSize?: number;
  [option: string]: unknown;
}

/** Bytes that base64 text decodes to. */
export function decodedBase64Size(base64: string): number {
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((base64.length * 3) / 4) - padding);
}

function withoutHead(text: string): string {
  return text.startsWith("data:") ? text.slice(text.indexOf(",") + 1) : text;
}

async function toBase64(data: string | Blob): Promise<string> {
  return typeof data === "string" ? withoutHead(data) : withoutHead(await blobToDataUrl(data));
}

/**
 * Encodes at min(quality, 0.95), lowering the quality by 0.1 down to 0.25 until the answer fits
 * maxSize, then scales by 0.85 down to 0.3 in steps of 0.1 at quality 0.25. The last try is
 * answered even when it is still too large.
 */
export async function shrinkToFit(encode: (scale: number, quality: number) => Promise<string>, quality: number, maxSize: number): Promise<string> {
  let q = Math.min(quality, 0.95);
  let out = await encode(1, q);
  while (decodedBase64Size(out) > maxSize && q > 0.25) {
    q = Math.max(0.25, Math.round((q - 0.1) * 100) / 100);
    out = await encode(1, q);
  }
  for (let s = 0.85; decodedBase64Size(out) > maxSize && s >= 0.3 - 1e-9; s = Math.round((s - 0.1) * 100) / 100) {
    out = await encode(s, 0.25);
  }
  return out;
}

async function processImageInPage(data: string | Blob, options: LargeDataOptions): Promise<string> {
  const blob = typeof data === "string" ? dataUrlToBlob(data.startsWith("data:") ? data : `data:image/png;base64,${data}`) : data;
  if (!blob) throw new Error("图片数据无法解码");
  const image: DecodedImage = await decodeBlob(blob);
  try {
    const maxDimension = options.maxDimension ?? 4096;
    const fit = Math.min(1, maxDimension / Math.max(image.width, image.height));
    const width = Math.max(1, Math.floor(image.width * fit));
    const height = Math.max(1, Math.floor(image.height * fit));
    const encode = async (scale: number, quality: number): Promise<string> => {
      const jpeg = await encodeJpegBlob(image, Math.max(1, Math.floor(width * scale)), Math.max(1, Math.floor(height * scale)), quality);
      return withoutHead(await blobToDataUrl(jpeg));
    };
    return await shrinkToFit(encode, options.quality ?? 0.9, options.maxSize ?? 4.5 * MiB);
  } finally {
    image.close();
  }
}

/**
 * Runs a large-data operation. For "process_image" the answer is bare base64 of a JPEG
 * (callers prefix "data:image/jpeg;base64,"); other known operations answer the data unchanged
 * (a blob as base64).
 */
export async function processLargeData(operation: string, data: string | Blob, options: LargeDataOptions = {}, force = false): Promise<string> {
  if (!KNOWN_OPERATIONS.has(operation)) throw new Error(`不支持的操作: ${operation}`);
  const size = typeof data === "string" ? (data.length * 3) / 4 : data.size;
  if (isDesktop() && (force || size >= KELV_SIZE_THRESHOLD || heapUsagePercent() > HEAP_PRESSURE_PERCENT)) {
    try {
      return await invoke<string>("process_large_data_kelv", { operation, data: await toBase64(data), options: JSON.stringify(options) });
    } catch (e) {
      console.warn("[processLargeData] Kelv 处理失败，改为页面内处理:", errorText(e));
    }
  }
  if (operation === "process_image") return processImageInPage(data, options);
  return typeof data === "string" ? data : toBase64(data);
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
  const heap = readHeap();
  const percent = heap ? (heap.used / heap.limit) * 100 : 0;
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
