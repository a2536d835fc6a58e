// What a preview node does with a stitched picture: both copies go into the content store, the
// node shows the preview copy as a one-cell grid, and the cache folder gets the files as well.
import type { NodeRecord, NodeSettings } from "../../common/records";
import { dataUrlToBlob } from "../../media/blobs";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { localCacheManager } from "../../media/localCacheManager";
import type { StitchedPicture } from "./stitchPictures";

export interface StitchTarget {
  nodeId: string;
  /** The node's settings as they are when the picture lands (the stores take a while). */
  settings(): NodeSettings;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
}

async function storeAsRef(dataUrl: string): Promise<string> {
  try {
    return await contentStore.storeImageUrlAsRef(dataUrl);
  } catch (e) {
    console.error("[GridStitchModal] 内容存储失败，直接保存图片数据:", e);
    return dataUrl;
  }
}

/** Copies into the cache folder; failures are only logged, the node already holds the picture. */
async function copyToCacheFolder(fullRef: string, full: string, preview: string): Promise<void> {
  if (!isContentRef(fullRef) || !localCacheManager.isAvailable()) return;
  const id = extractId(fullRef);
  try {
    const blob = dataUrlToBlob(full, "image/png");
    if (!blob || !(await localCacheManager.saveAsset(id, blob, "image/png"))) console.warn("[GridStitchModal] 拼接原图未写入缓存目录:", id);
    if (!(await localCacheManager.saveThumbnail(id, preview, "preview"))) console.warn("[GridStitchModal] 拼接预览图未写入缓存目录:", id);
  } catch (e) {
    console.warn("[GridStitchModal] 写入缓存目录失败:", e);
  }
}

/** Writes the stitched picture into the node; resolves once the node shows it (the folder copy runs on). */
export async function storeStitchedPicture(target: StitchTarget, picture: StitchedPicture): Promise<{ fullRef: string; previewRef: string; cached: Promise<void> }> {
  const [fullRef, previewRef] = await Promise.all([storeAsRef(picture.fullDataUrl), storeAsRef(picture.previewDataUrl)]);
  performance.mark("gridStitch:stored");
  target.updateNode(target.nodeId, {
    content: previewRef,
    previewType: "image",
    previewMjImages: undefined,
    selectedPreviewImage: undefined,
    settings: {
      ...target.settings(),
      previewGridRows: 1,
      previewGridCols: 1,
      _isStoryboardMosaic: true,
      _stitchedFullUrl: fullRef,
      _stitchedPreviewUrl: previewRef,
    },
  });
  return { fullRef, previewRef, cached: copyToCacheFolder(fullRef, picture.fullDataUrl, picture.previewDataUrl) };
}
