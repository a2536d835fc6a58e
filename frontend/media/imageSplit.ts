// Cutting one image into pieces: N × M grids (Midjourney's 2 × 2 candidates, storyboard shots)
// with the flat margins between cells trimmed, and user-drawn regions as they are.
import { sleep } from "../common/sleep";
import { isHttpUrl } from "./blobs";
import { contentStore, extractId, isContentRef } from "./contentStore";
import { getAssetIdForDisplayBlobUrl } from "./displayUrlRegistry";
import { clampRegion, gridCells, type Box } from "./gridSplit";
import { decodeUrl, drawPiece, type DecodedImage, type Piece } from "./imageCanvas";
import { downloadRemoteImage, getFullBlobForDisplayUrl, getLoadableImageUrl } from "./mediaFetch";

export type { Box, Piece };

const LOAD_TIMEOUT_MS = 30_000;

// The image as a URL the canvas can read, and whether that URL is ours to revoke.
async function gridSource(image: string): Promise<{ url: string; revoke: boolean }> {
  if (image.startsWith("blob:") && getAssetIdForDisplayBlobUrl(image)) {
    const full = await getFullBlobForDisplayUrl(image);
    if (full) return { url: URL.createObjectURL(full), revoke: true };
  }
  let src = image;
  if (isContentRef(image)) {
    const id = extractId(image);
    let content = await contentStore.get(id);
    if (!content) {
      await sleep(300);
      content = await contentStore.get(id);
    }
    if (!content) throw new Error("图片加载失败：无法解析 content_ref");
    src = content;
  }
  if (!isHttpUrl(src)) return { url: src, revoke: false };
  const blob = await downloadRemoteImage(src, "[splitGridImage] fetch CORS 失败，尝试代理", true);
  if (!blob) throw new Error("无法下载图片，请检查网络或使用打包版以绕过 CORS");
  return { url: URL.createObjectURL(blob), revoke: true };
}

async function piecesOf(source: { url: string; revoke: boolean }, boxes: (image: DecodedImage) => Box[], trim: boolean): Promise<Piece[]> {
  try {
    const image = await decodeUrl(source.url, { timeoutMs: LOAD_TIMEOUT_MS, timeoutMessage: "图片加载超时", errorMessage: "图片加载失败" });
    try {
      const pieces: Piece[] = [];
      for (const box of boxes(image)) pieces.push(await drawPiece(image, box, trim));
      return pieces;
    } finally {
      image.close();
    }
  } finally {
    if (source.revoke) URL.revokeObjectURL(source.url);
  }
}

/** The cells of a columns × rows grid, row by row from the top, each without flat margins. */
export async function splitGridImage(image: string, columns = 3, rows = 3): Promise<Piece[]> {
  console.log("[splitGridImage] Starting split:", image.slice(0, 100), `${columns}x${rows}`);
  if (!Number.isInteger(columns) || !Number.isInteger(rows) || columns < 1 || rows < 1) throw new Error(`网格行列数无效: ${columns}x${rows}`);
  const source = await gridSource(image);
  return piecesOf(source, (img) => gridCells(img.width, img.height, columns, rows), true);
}

export function split2x2Image(image: string): Promise<Piece[]> {
  return splitGridImage(image, 2, 2);
}

/** One piece per region, in region order; regions are cut to the image and never trimmed. */
export async function splitImageByRegions(image: string, regions: readonly Box[]): Promise<Piece[]> {
  if (regions.length === 0) return [];
  const source = await getLoadableImageUrl(image);
  return piecesOf(source, (img) => regions.map((r) => clampRegion(r, img.width, img.height)), false);
}
