// Marker masks for mask-based image edits: white discs on black, squared to the longer side so
// the mask lines up with an image squared by makeImageSquare.
import { base64ToBytes } from "./blobs";
import { canvasContext, canvasToBlob, loadImageElement, makeCanvas, releaseCanvas } from "./imageCanvas";

export interface MaskMarker {
  /** Fractions of the image's width and height. */
  x: number;
  y: number;
  /** Fraction of the image's shorter side. */
  radius?: number;
  label?: string;
}

const NO_CONTEXT = "无法创建Canvas上下文";
// Loading has no natural end for a blob that never decodes; this bounds the wait.
const LOAD_LIMIT_MS = 30_000;

/** The mask as PNG Base64 without the data-URL prefix. */
export function generateMarkerMask(width: number, height: number, markers: readonly MaskMarker[], defaultRadius = 0.05, square = true): string {
  const side = Math.max(width, height);
  const [canvasW, canvasH] = square ? [side, side] : [width, height];
  const ox = square ? (side - width) / 2 : 0;
  const oy = square ? (side - height) / 2 : 0;
  if (square) console.log("[MarkerMask] 调整为正方形:", { original: `${width}x${height}`, square: `${side}x${side}`, offset: { x: ox, y: oy } });
  console.log("[MarkerMask] 开始生成蒙版:", { width: canvasW, height: canvasH, markers: markers.length });

  const canvas = makeCanvas(canvasW, canvasH);
  try {
    const ctx = canvasContext(canvas, NO_CONTEXT);
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, canvasW, canvasH);
    ctx.fillStyle = "#ffffff";
    const shorter = Math.min(width, height);
    for (const m of markers) {
      const cx = m.x * width + ox;
      const cy = m.y * height + oy;
      const r = (m.radius ?? defaultRadius) * shorter;
      console.log("[MarkerMask] 绘制标记点:", {
        label: m.label,
        percent: `(${(m.x * 100).toFixed(1)}%, ${(m.y * 100).toFixed(1)}%)`,
        pixel: `(${Math.round(cx)}, ${Math.round(cy)})`,
        radius: Math.round(r),
      });
      ctx.beginPath();
      ctx.arc(cx, cy, r, 0, Math.PI * 2);
      ctx.fill();
    }
    const dataUrl = canvas.toDataURL("image/png");
    const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
    console.log("[MarkerMask] ✅ 蒙版生成完成:", { size: `${canvasW}x${canvasH}`, kb: (base64.length / 1024).toFixed(2) });
    return base64;
  } finally {
    releaseCanvas(canvas);
  }
}

/** The marker-prompt service is not part of the system: callers write their own marker text. */
export function buildMarkerPrompt(markers: readonly MaskMarker[], width: number, height: number): Promise<string> {
  return Promise.reject(new Error(`标记点提示词服务不可用 (${markers.length} 个标记, ${width}x${height})`));
}

/** The image centred on a black square of its longer side, as PNG. */
export async function makeImageSquare(image: Blob): Promise<Blob> {
  const url = URL.createObjectURL(image);
  try {
    const img = await loadImageElement(url, { timeoutMs: LOAD_LIMIT_MS, timeoutMessage: "加载图片失败", errorMessage: "加载图片失败", anonymous: false });
    const { naturalWidth: w, naturalHeight: h } = img;
    const side = Math.max(w, h);
    const canvas = makeCanvas(side, side);
    try {
      const ctx = canvasContext(canvas, NO_CONTEXT);
      ctx.fillStyle = "#000000";
      ctx.fillRect(0, 0, side, side);
      ctx.drawImage(img, (side - w) / 2, (side - h) / 2, w, h);
      const blob = await canvasToBlob(canvas, "image/png");
      if (!blob) throw new Error("转换为Blob失败");
      console.log("[MarkerMask] 图片已转换为正方形:", { original: `${w}x${h}`, square: `${side}x${side}` });
      return blob;
    } finally {
      releaseCanvas(canvas);
    }
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function base64ToBlob(base64: string, mimeType = "image/png"): Blob {
  return new Blob([base64ToBytes(base64) as Uint8Array<ArrayBuffer>], { type: mimeType });
}
