// Draws the stitch dialog's pictures at full size onto one canvas and encodes it, plus the
// preview copy. Layout comes from gridStitch.ts; this file only loads and paints.
import { blobToDataUrl } from "../../media/blobs";
import { assetStore } from "../../media/assetStore";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { localCacheManager } from "../../media/localCacheManager";
import { getAssetIdForDisplayBlobUrl } from "../../media/displayUrlRegistry";
import { getFullBlobForDisplayUrl } from "../../media/mediaFetch";
import { gridLayout, previewSize, verticalLayout, type Size, type StitchLayout, type StitchMode } from "./gridStitch";

export interface StitchedPicture {
  fullDataUrl: string;
  previewDataUrl: string;
}

interface Source {
  src: string;
  /** An object URL made here, revoked once drawn. */
  owned: boolean;
}

const owned = (blob: Blob): Source => ({ src: URL.createObjectURL(blob), owned: true });

async function blobOfAsset(id: string): Promise<Blob | null> {
  if (localCacheManager.isAvailable()) {
    const cached = await localCacheManager.readAsset(id);
    if (cached) return cached.blob;
  }
  return assetStore.getAssetBlob(id);
}

/** The full-size file behind a tile's value; on any failure the value itself. */
export async function fullSizeSource(value: string, assetId?: string | null): Promise<Source> {
  try {
    if (isContentRef(value)) {
      const content = await contentStore.get(extractId(value));
      if (content) return { src: content, owned: false };
    } else if (value.startsWith("blob:") && getAssetIdForDisplayBlobUrl(value)) {
      const blob = await getFullBlobForDisplayUrl(value);
      if (blob) return owned(blob);
    }
    if (assetId) {
      const blob = await blobOfAsset(assetId);
      if (blob) return owned(blob);
    }
    if (/^https?:\/\//i.test(value)) {
      const res = await fetch(value);
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      return owned(await res.blob());
    }
  } catch (e) {
    console.warn("[GridStitchModal] 原图读取失败，使用原地址:", value.slice(0, 80), e);
  }
  return { src: value, owned: false };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    // A remote picture without CORS would taint the canvas and spoil the whole export.
    if (/^https?:\/\//i.test(src)) img.crossOrigin = "anonymous";
    const failed = () => reject(new Error(`图片加载失败: ${src.slice(0, 80)}`));
    img.src = src;
    // decode() lets the engine decode the pictures side by side, before the canvas needs them.
    img.decode().then(() => resolve(img), failed);
  });
}

/** Loads one tile; a picture that does not load is skipped (null) and logged. */
async function loadTile(value: string, assetId?: string | null): Promise<HTMLImageElement | null> {
  const source = await fullSizeSource(value, assetId);
  try {
    return await loadImage(source.src);
  } catch (e) {
    console.warn("[GridStitchModal] 图片无法加载，已跳过:", e instanceof Error ? e.message : e);
    return null;
  } finally {
    // The decoded image keeps its pixels; the object URL is no longer needed.
    if (source.owned) URL.revokeObjectURL(source.src);
  }
}

function canvasOf(size: Size): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error(`无法创建 ${size.width}×${size.height} 的画布`);
  return { canvas, ctx };
}

function encodePng(canvas: HTMLCanvasElement): Promise<string> {
  return new Promise<Blob>((resolve, reject) => {
    // toBlob leaves the engine free to encode off the main thread.
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(`画布过大，无法导出 ${canvas.width}×${canvas.height} 的 PNG`))), "image/png");
  }).then(blobToDataUrl);
}

/** Paints the layout's pictures onto a canvas of `size`; a zero-sized layout is refused. */
function paint(layout: StitchLayout, images: readonly (HTMLImageElement | null)[], size: Size = layout): HTMLCanvasElement {
  if (layout.width < 1 || layout.height < 1 || layout.placements.length === 0) throw new Error("没有可拼接的图片");
  const { canvas, ctx } = canvasOf(size);
  const sx = size.width / layout.width;
  const sy = size.height / layout.height;
  if (sx !== 1 || sy !== 1) ctx.imageSmoothingQuality = "high";
  for (const p of layout.placements) {
    const img = images[p.index];
    if (!img) continue;
    // Whole-pixel edges: neighbouring cells of a scaled copy meet without a see-through seam.
    const x = Math.round(p.x * sx);
    const y = Math.round(p.y * sy);
    ctx.drawImage(img, x, y, Math.round((p.x + p.width) * sx) - x, Math.round((p.y + p.height) * sy) - y);
  }
  return canvas;
}

/** Stitches the pictures in their order; throws when none loads or the engine cannot export. */
export async function stitchPictures(values: readonly string[], assetIds: readonly (string | null | undefined)[] | undefined, mode: StitchMode, n: number): Promise<StitchedPicture> {
  const used = mode === "grid" ? values.slice(0, n * n) : values;
  // Marks for the stitch benchmark's breakdown.
  performance.mark("gridStitch:start");
  const images = await Promise.all(used.map((value, i) => loadTile(value, assetIds?.[i])));
  performance.mark("gridStitch:loaded");
  const sizes = images.map((img) => (img && img.naturalWidth > 0 && img.naturalHeight > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null));
  const layout = mode === "grid" ? gridLayout(n, sizes) : verticalLayout(sizes);
  const full = paint(layout, images);
  performance.mark("gridStitch:painted");
  const small = previewSize(full.width, full.height);
  let preview: HTMLCanvasElement | null = null;
  try {
    // The preview is painted from the pictures rather than read back from the full canvas.
    if (small.width !== full.width || small.height !== full.height) preview = paint(layout, images, small);
    const [fullDataUrl, previewDataUrl] = await Promise.all([encodePng(full), preview ? encodePng(preview) : null]);
    performance.mark("gridStitch:encoded");
    return { fullDataUrl, previewDataUrl: previewDataUrl ?? fullDataUrl };
  } finally {
    // Large canvases hold their memory until collected; giving back the pixels now is cheaper.
    full.width = full.height = 0;
    if (preview) preview.width = preview.height = 0;
  }
}
