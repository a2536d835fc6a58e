// The stitch itself: the repainted cut-out scaled into its rectangle of the full-size source and
// blended in through a feathered mask, exported as PNG with a small copy for the canvas view.
import { blobToDataUrl } from "../../media/blobs";
import { canvasContext, canvasToBlob, decodeBlob, makeCanvas, releaseCanvas, type DecodedImage } from "../../media/imageCanvas";
import type { CropRecord } from "../inpaint-crop/geometry";
import { displaySize, FEATHER_STOPS, featherWidth, feathers, targetRectangle, type Box } from "./geometry";

export interface Stitched {
  /** The whole picture, PNG. */
  content: string;
  /** At most 400 px on its longer side, PNG; the whole picture when that is small already. */
  preview: string;
}

const MIN_DATA_URL = 100;

/** The canvas as a PNG data URL. */
export async function exportPng(canvas: HTMLCanvasElement): Promise<string> {
  const blob = await canvasToBlob(canvas, "image/png");
  return blob ? blobToDataUrl(blob) : canvas.toDataURL("image/png");
}

function band(ctx: CanvasRenderingContext2D, box: Box, from: [number, number], to: [number, number]): void {
  const g = ctx.createLinearGradient(from[0], from[1], to[0], to[1]);
  for (const [offset, alpha] of FEATHER_STOPS) g.addColorStop(offset, `rgba(255,255,255,${alpha})`);
  ctx.fillStyle = g;
  ctx.fillRect(box.x, box.y, box.w, box.h);
}

/** White where the result shows: opaque inside, fading to nothing over f at every edge. */
function drawMask(ctx: CanvasRenderingContext2D, w: number, h: number, f: number): void {
  ctx.fillStyle = "#fff";
  ctx.fillRect(f, f, Math.max(1, w - 2 * f), Math.max(1, h - 2 * f));
  band(ctx, { x: 0, y: 0, w, h: f }, [0, 0], [0, f]);
  band(ctx, { x: 0, y: h - f, w, h: f }, [0, h], [0, h - f]);
  band(ctx, { x: 0, y: 0, w: f, h }, [0, 0], [f, 0]);
  band(ctx, { x: w - f, y: 0, w: f, h }, [w, 0], [w - f, 0]);
}

/** The result kept only inside its mask; null when an auxiliary canvas has no drawing context. */
function featheredResult(result: DecodedImage, w: number, h: number, f: number): HTMLCanvasElement | null {
  const scaled = makeCanvas(w, h);
  const mask = makeCanvas(w, h);
  const sctx = scaled.getContext("2d");
  const mctx = mask.getContext("2d");
  if (!sctx || !mctx) {
    releaseCanvas(scaled);
    releaseCanvas(mask);
    return null;
  }
  sctx.imageSmoothingEnabled = true;
  sctx.imageSmoothingQuality = "high";
  sctx.drawImage(result.source, 0, 0, w, h);
  drawMask(mctx, w, h, f);
  sctx.globalCompositeOperation = "destination-in";
  sctx.drawImage(mask, 0, 0);
  releaseCanvas(mask);
  return scaled;
}

async function decodeChecked(blob: Blob, zeroMessage: string): Promise<DecodedImage> {
  const image = await decodeBlob(blob);
  if (image.width <= 0 || image.height <= 0) {
    image.close();
    throw new Error(zeroMessage);
  }
  return image;
}

/** Pastes `result` back into `source` at the record's rectangle; throws the node's texts. */
export async function stitchBlobs(source: Blob, result: Blob, record: CropRecord): Promise<Stitched> {
  const [src, res] = await Promise.all([
    decodeChecked(source, "原图加载异常，尺寸为 0"),
    decodeChecked(result, "重绘图加载异常，尺寸为 0"),
  ]);
  const canvas = makeCanvas(record.sourceWidth, record.sourceHeight);
  try {
    if (src.width === res.width && src.height === res.height && source.size === result.size) {
      throw new Error("检测到原图与重绘结果可能为同一张图，请确认「重绘结果」连接的是生成图（如 1248×832 生成图片），而非原图或预览中的原图");
    }
    const { x, y, w, h } = targetRectangle(record);
    if (src.width !== record.sourceWidth || src.height !== record.sourceHeight) {
      console.warn("[InpaintStitch] 原图尺寸与 Crop 时不一致:", { decoded: [src.width, src.height], record: [record.sourceWidth, record.sourceHeight] });
    }
    if (w <= 0 || h <= 0) throw new Error("重绘区域尺寸异常或超出原图边界，请检查 Crop 节点");
    const ctx = canvasContext(canvas, "拼回失败");
    ctx.drawImage(src.source, 0, 0);
    const f = featherWidth(w, h, res.width, res.height);
    const feathered = feathers(f, w, h) ? featheredResult(res, w, h, f) : null;
    if (feathered) {
      ctx.drawImage(feathered, x, y, w, h);
      releaseCanvas(feathered);
    } else {
      ctx.drawImage(res.source, x, y, w, h);
    }
    // The full export encodes off the page's thread while the small copy is drawn and encoded.
    const [content, small] = await Promise.all([exportPng(canvas), displayCopy(canvas)]);
    if (content.length < MIN_DATA_URL) throw new Error("拼回结果生成失败");
    return { content, preview: small ?? content };
  } finally {
    src.close();
    res.close();
    releaseCanvas(canvas);
  }
}

/** The scaled copy, or null when the picture is small enough to show itself. */
async function displayCopy(canvas: HTMLCanvasElement): Promise<string | null> {
  const size = displaySize(canvas.width, canvas.height);
  if (!size.scaled) return null;
  const small = makeCanvas(size.width, size.height);
  try {
    canvasContext(small, "拼回失败").drawImage(canvas, 0, 0, size.width, size.height);
    return await exportPng(small);
  } finally {
    releaseCanvas(small);
  }
}
