// The outpaint composite: the image on a larger black canvas and a mask of the area to fill.
import { blobToDataUrl } from "./blobs";
import { canvasContext, canvasToBlob, loadImageElement, makeCanvas, releaseCanvas } from "./imageCanvas";

export type OutpaintPosition = "center" | "top" | "bottom" | "left" | "right" | string;

export interface OutpaintResult {
  compositeBlob: Blob;
  /** PNG as Base64 without prefix: white where new content goes. */
  maskBase64: string;
  width: number;
  height: number;
}

const RATIOS: Readonly<Record<string, number>> = { "1:1": 1, "16:9": 16 / 9, "9:16": 0.5625, "4:3": 4 / 3, "3:4": 0.75, "3:2": 1.5, "2:3": 2 / 3 };
// A picture that never answers would otherwise hold the run for good.
const LOAD_LIMIT_MS = 60_000;

export function outpaintRatioValue(ratio: string): number {
  return Object.hasOwn(RATIOS, ratio) ? RATIOS[ratio]! : 1;
}

export function computeOutpaintOffset(W: number, H: number, w: number, h: number, position?: OutpaintPosition): { offsetX: number; offsetY: number } {
  const midX = Math.round((W - w) / 2);
  const midY = Math.round((H - h) / 2);
  switch (position) {
    case "top":
      return { offsetX: midX, offsetY: 0 };
    case "bottom":
      return { offsetX: midX, offsetY: H - h };
    case "left":
      return { offsetX: 0, offsetY: midY };
    case "right":
      return { offsetX: W - w, offsetY: midY };
    default:
      return { offsetX: midX, offsetY: midY };
  }
}

const clamp = (value: number, lo: number, hi: number): number => (Number.isFinite(value) ? Math.min(hi, Math.max(lo, value)) : lo);
const keepsOwnRatio = (ratio: string): boolean => !ratio || ratio === "原比例" || ratio === "Auto";

/** The canvas size for an image of w × h. */
function outpaintSize(w: number, h: number, ratio: string, scale: number, scaleW?: number, scaleH?: number): { W: number; H: number } {
  if (keepsOwnRatio(ratio)) {
    if (scaleW !== undefined && scaleW !== null && scaleH !== undefined && scaleH !== null) {
      return { W: Math.round(w * clamp(scaleW, 1, 5)), H: Math.round(h * clamp(scaleH, 1, 5)) };
    }
    const s = clamp(scale, 1.1, 5);
    return { W: Math.round(w * s), H: Math.round(h * s) };
  }
  const R = outpaintRatioValue(ratio);
  const H0 = Math.max(h, Math.ceil(w / R));
  const W0 = Math.max(w, Math.round(H0 * R));
  const s = clamp(scale, 1, 5);
  return { W: Math.round(W0 * s), H: Math.round(H0 * s) };
}

export async function buildOutpaintComposite(
  imageUrl: string, ratio: string, scale = 1.5, scaleW?: number, scaleH?: number, position?: OutpaintPosition,
): Promise<OutpaintResult> {
  const img = await loadImageElement(imageUrl, { timeoutMs: LOAD_LIMIT_MS, timeoutMessage: "图片加载失败", errorMessage: "图片加载失败", anonymous: true });
  const { naturalWidth: w, naturalHeight: h } = img;
  if (!w || !h) throw new Error("图片尺寸无效");
  const { W, H } = outpaintSize(w, h, ratio, scale, scaleW, scaleH);
  const { offsetX, offsetY } = computeOutpaintOffset(W, H, w, h, keepsOwnRatio(ratio) ? "center" : (position ?? "center"));

  const composite = makeCanvas(W, H);
  const mask = makeCanvas(W, H);
  try {
    const ctx = canvasContext(composite, "无法创建 Canvas 上下文");
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, W, H);
    ctx.drawImage(img, offsetX, offsetY, w, h);
    const mctx = canvasContext(mask, "无法创建蒙版 Canvas 上下文");
    mctx.fillStyle = "#ffffff";
    mctx.fillRect(0, 0, W, H);
    mctx.fillStyle = "#000000";
    mctx.fillRect(offsetX, offsetY, w, h);
    // Both encodes run off the page's thread at once; one after the other doubles the wait.
    const [compositeBlob, maskBlob] = await Promise.all([canvasToBlob(composite, "image/png"), canvasToBlob(mask, "image/png").catch(() => null)]);
    if (!compositeBlob) throw new Error("合成图 toBlob 失败");
    const maskUrl = maskBlob ? await blobToDataUrl(maskBlob) : mask.toDataURL("image/png");
    return { compositeBlob, maskBase64: maskUrl.slice(maskUrl.indexOf(",") + 1), width: W, height: H };
  } finally {
    releaseCanvas(composite);
    releaseCanvas(mask);
  }
}
/** The engine's name for the same composite. */
export const buildExpandComposite = buildOutpaintComposite;
