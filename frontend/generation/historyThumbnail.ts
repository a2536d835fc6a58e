// A history item's small picture: stored beside the item so the history list shows it offline.
import { assetStore } from "../media/assetStore";
import { blobToDataUrl, dataUrlToBlob } from "../media/blobs";
import { thumbnailStore } from "../media/thumbnailStore";
import { patchHistoryItem } from "./historyWrites";
import type { SetHistory } from "./runTypes";

async function imageDataUrl(url: string): Promise<string | null> {
  if (url.startsWith("data:image")) return url;
  const res = await fetch(url);
  if (!res.ok) {
    console.warn(`[saveHistoryThumbnail] 下载失败 HTTP ${res.status}:`, url);
    return null;
  }
  // A declared type that is no image spares reading the body (a video result, say).
  const declared = res.headers.get("content-type");
  const blob = declared && !declared.startsWith("image/") ? null : await res.blob();
  if (!blob?.type.startsWith("image/")) {
    console.warn("[saveHistoryThumbnail] 不是图片，跳过:", declared ?? blob?.type);
    return null;
  }
  return blobToDataUrl(blob);
}

export interface ThumbnailOptions {
  /** Names the caller in the warning. */
  tag?: string;
  /** The remote URL kept with the asset; by default the item's own web URL. */
  remoteUrl?: string;
}

/** Stores the item's thumbnail and links it to the item; runs in the background, failures only log. */
export async function saveHistoryThumbnail(taskId: string, url: string, setHistory: SetHistory, options: ThumbnailOptions = {}): Promise<void> {
  if (!url.startsWith("data:image") && !url.startsWith("http")) return;
  try {
    const dataUrl = await imageDataUrl(url);
    if (!dataUrl) return;
    await thumbnailStore.storeWithThumbnails(taskId, dataUrl);
    const preview = await thumbnailStore.getPreview(taskId);
    if (!preview) throw new Error("缩略图生成失败");
    // The thumbnail store also saves the preview into the cache directory when there is one.
    const assetId = `${taskId}_thumbnail`;
    const blob = dataUrlToBlob(preview);
    if (!blob || !(await assetStore.saveBlobAsset(assetId, blob, options.remoteUrl ?? (url.startsWith("http") ? url : "")))) throw new Error(`缩略图保存失败: ${assetId}`);
    const thumbnailUrl = await assetStore.getAssetUrl(assetId);
    if (!thumbnailUrl) throw new Error(`缩略图地址缺失: ${assetId}`);
    patchHistoryItem(setHistory, taskId, { thumbnailUrl, _thumbnailAssetId: assetId });
  } catch (error) {
    console.warn(`[${options.tag ?? "saveHistoryThumbnail"}] 缩略图保存失败:`, error);
  }
}

/** Starts `saveHistoryThumbnail` without waiting for it. */
export function startHistoryThumbnail(taskId: string, url: string, setHistory: SetHistory): void {
  void saveHistoryThumbnail(taskId, url, setHistory);
}
