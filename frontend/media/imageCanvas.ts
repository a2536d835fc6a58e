// Pixel work on the page's thread for the fetch, display, splitting, mask and outpaint helpers:
// decoding, scaled JPEG copies, PNG exports and cell pieces, and the canvases they draw on.
import { findTrimBox, type Box } from "./gridSplit";

export interface DecodedImage {
  width: number;
  height: number;
  source: CanvasImageSource;
  /** Frees the decoded pixels (and any temporary URL) at once. */
  close(): void;
}

export interface Piece {
  /** A PNG blob URL, or a PNG data URL when the canvas gives no blob. */
  url: string;
  width: number;
  height: number;
}

export interface LoadOptions {
  timeoutMs: number;
  timeoutMessage?: string;
  errorMessage?: string;
  /** Ask for a cross-origin read, so the pixels stay readable. */
  anonymous?: boolean;
}

export function loadImageElement(src: string, { timeoutMs, timeoutMessage = "图片加载超时", errorMessage = "图片加载失败", anonymous = true }: LoadOptions): Promise<HTMLImageElement> {
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    if (anonymous) img.crossOrigin = "anonymous";
    const timer = setTimeout(() => {
      img.onload = img.onerror = null;
      img.src = "";
      reject(new Error(timeoutMessage));
    }, timeoutMs);
    img.onload = () => {
      clearTimeout(timer);
      resolve(img);
    };
    img.onerror = () => {
      clearTimeout(timer);
      reject(new Error(errorMessage));
    };
    img.src = src;
  });
}

export function makeCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

// Frees the backing store now rather than at the next collection.
export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

/** Whether the page can draw on a canvas at all. */
export function hasCanvas2d(): boolean {
  const probe = makeCanvas(1, 1);
  try {
    return probe.getContext("2d") !== null;
  } finally {
    releaseCanvas(probe);
  }
}

/** The canvas's 2D context with high-quality smoothing; throws `message` when there is none. */
export function canvasContext(canvas: HTMLCanvasElement, message: string, readBack = false): CanvasRenderingContext2D {
  const ctx = canvas.getContext("2d", readBack ? { willReadFrequently: true } : undefined);
  if (!ctx) throw new Error(message);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  return ctx;
}

export function canvasToBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise<Blob | null>((resolve, reject) => {
    try {
      canvas.toBlob((b) => resolve(b), type, quality);
    } catch (e) {
      reject(e);
    }
  });
}

/** Decodes a blob through an image bitmap where the webview has one, else an image element. */
export async function decodeBlob(blob: Blob): Promise<DecodedImage> {
  if (typeof createImageBitmap === "function") {
    try {
      const bitmap = await createImageBitmap(blob);
      return { width: bitmap.width, height: bitmap.height, source: bitmap, close: () => bitmap.close() };
    } catch (e) {
      console.debug("[imageCanvas] image bitmap decoding failed, trying an image element:", e);
    }
  }
  const url = URL.createObjectURL(blob);
  try {
    const img = await loadImageElement(url, { timeoutMs: 30_000, anonymous: false });
    return { width: img.naturalWidth, height: img.naturalHeight, source: img, close: () => URL.revokeObjectURL(url) };
  } catch (e) {
    URL.revokeObjectURL(url);
    throw e;
  }
}

/** Loads a URL of any kind in an image element. */
export async function decodeUrl(src: string, options: LoadOptions): Promise<DecodedImage> {
  const img = await loadImageElement(src, options);
  return { width: img.naturalWidth, height: img.naturalHeight, source: img, close: () => undefined };
}

/** The image drawn at the size with high-quality smoothing, as a JPEG blob. */
export async function encodeJpegBlob(image: DecodedImage, width: number, height: number, quality: number): Promise<Blob> {
  const canvas = makeCanvas(width, height);
  try {
    canvasContext(canvas, "无法创建 canvas context").drawImage(image.source, 0, 0, width, height);
    const blob = await canvasToBlob(canvas, "image/jpeg", quality);
    if (!blob) throw new Error("Canvas toBlob 失败");
    return blob;
  } finally {
    releaseCanvas(canvas);
  }
}

/** The image drawn at the size with high-quality smoothing, as a JPEG data URL. */
export function encodeJpegDataUrl(image: DecodedImage, width: number, height: number, quality: number): string {
  const canvas = makeCanvas(width, height);
  try {
    canvasContext(canvas, "无法创建 canvas").drawImage(image.source, 0, 0, width, height);
    return canvas.toDataURL("image/jpeg", quality);
  } finally {
    releaseCanvas(canvas);
  }
}

/** Loads the URL in an image element and redraws it as a PNG blob. */
export async function urlToPngBlob(src: string, timeoutMs: number): Promise<Blob> {
  const img = await loadImageElement(src, { timeoutMs });
  const canvas = makeCanvas(img.naturalWidth, img.naturalHeight);
  try {
    canvasContext(canvas, "无法创建 canvas context").drawImage(img, 0, 0);
    const blob = await canvasToBlob(canvas, "image/png");
    if (!blob) throw new Error("Canvas toBlob 失败");
    return blob;
  } finally {
    releaseCanvas(canvas);
  }
}

/**
 * A browser's last way to make a remote picture drawable: an image element redrawn as PNG.
 * Answers a blob URL (revoke after use) or a data URL; a canvas the browser taints fails,
 * and any other failure answers the URL itself.
 */
export async function redrawAsPng(src: string, timeoutMs: number): Promise<{ url: string; revoke: boolean }> {
  let img: HTMLImageElement;
  try {
    img = await loadImageElement(src, { timeoutMs });
  } catch (e) {
    console.warn("[getLoadableImageUrl] Image 加载失败，使用原始 URL:", e);
    return { url: src, revoke: false };
  }
  const canvas = makeCanvas(img.naturalWidth, img.naturalHeight);
  try {
    canvasContext(canvas, "无法创建 canvas context").drawImage(img, 0, 0);
    const blob = await canvasToBlob(canvas, "image/png");
    if (blob && blob.size > 0) return { url: URL.createObjectURL(blob), revoke: true };
    return { url: canvas.toDataURL("image/png"), revoke: false };
  } catch (e) {
    if (e instanceof DOMException && e.name === "SecurityError") throw new Error("Canvas 导出失败（可能是 CORS 限制）", { cause: e });
    console.warn("[getLoadableImageUrl] Canvas 绘制失败，使用原始 URL:", e);
    return { url: src, revoke: false };
  } finally {
    releaseCanvas(canvas);
  }
}

async function exportPiece(canvas: HTMLCanvasElement): Promise<Piece> {
  const { width, height } = canvas;
  try {
    const blob = await canvasToBlob(canvas, "image/png");
    if (blob) return { url: URL.createObjectURL(blob), width, height };
  } catch (e) {
    console.warn("[splitImage] toBlob failed, using a data URL:", e);
  }
  try {
    return { url: canvas.toDataURL("image/png"), width, height };
  } catch (e) {
    throw new Error("Canvas 导出失败", { cause: e });
  }
}

/**
 * One piece of the image: the box drawn onto white (so transparency comes out white),
 * optionally without the flat margins at its edges.
 */
export async function drawPiece(image: DecodedImage, box: Box, trim: boolean): Promise<Piece> {
  const cell = makeCanvas(box.w, box.h);
  let out = cell;
  try {
    const ctx = canvasContext(cell, "无法创建 canvas context", trim);
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, box.w, box.h);
    ctx.drawImage(image.source, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
    if (trim) {
      const kept = findTrimBox(ctx.getImageData(0, 0, box.w, box.h).data, box.w, box.h);
      if (kept) {
        out = makeCanvas(kept.w, kept.h);
        canvasContext(out, "无法创建 canvas context").drawImage(cell, kept.x, kept.y, kept.w, kept.h, 0, 0, kept.w, kept.h);
      }
    }
    return await exportPiece(out);
  } finally {
    releaseCanvas(cell);
    if (out !== cell) releaseCanvas(out);
  }
}
