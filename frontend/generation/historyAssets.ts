// Queuing a finished history item's media for the asset store, under ids derived from its task.
import CryptoJS from "crypto-js";
import { dispatchFrameEvent } from "../editor/events";
import type { HistoryItem } from "../editor/types";
import { assetCacheQueue, type AssetCacheEntry, type AssetMediaType } from "../media/assetCacheQueue";
import { getViduVideoAssetId, isViduStorageVideoUrl } from "../media/mediaHosts";

export { getViduVideoAssetId };

const MEDIA_TYPES: ReadonlySet<string> = new Set(["image", "video", "audio"]);

function guessMediaType(url: string): AssetMediaType {
  if ([".mp4", ".webm", ".mov", "video", "/v/"].some((s) => url.includes(s))) return "video";
  if ([".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac", "audio"].some((s) => url.includes(s))) return "audio";
  return "image";
}

/** The entries a history item's media are queued as; the main result comes first. */
export function historyAssetEntries(item: HistoryItem, taskId: string): AssetCacheEntry[] {
  const entries: AssetCacheEntry[] = [];
  if (item.url) {
    const type = item.type && MEDIA_TYPES.has(item.type) ? (item.type as AssetMediaType) : guessMediaType(item.url);
    // Vidu's signed storage URLs change between reads of one file: the file name keeps it apart.
    const id = type === "video" && isViduStorageVideoUrl(item.url) ? getViduVideoAssetId(taskId, item.url) : taskId;
    entries.push({ id, url: item.url, type, priority: 100 });
  }
  if (item.audioUrl && item.audioUrl !== item.url) entries.push({ id: `${taskId}_audio`, url: item.audioUrl, type: "audio", priority: 80 });
  (item.mjImages ?? []).forEach((url, i) => {
    if (typeof url === "string" && url !== "") entries.push({ id: `${taskId}_mj_${i}`, url, type: item.type === "video" ? "video" : "image", priority: 60 });
  });
  if (item.mjOriginalUrl) entries.push({ id: `${taskId}_mj_original`, url: item.mjOriginalUrl, type: "image", priority: 60 });
  if (item.thumbnailUrl) entries.push({ id: `${taskId}_thumbnail`, url: item.thumbnailUrl, type: "image", priority: 30 });
  return entries;
}

/**
 * Queues the item's media and announces it at once; the frame marks a Kling O1 item of the id
 * completed on the announcement, before the files are stored.
 */
export async function ensureHistoryItemAssetsDownloaded(item: HistoryItem, taskId: string): Promise<void> {
  const entries = historyAssetEntries(item, taskId);
  if (entries.length === 0) return;
  assetCacheQueue.enqueueBatch(entries);
  console.log(`[AssetDownloader] 已加入缓存队列: ${taskId} (${entries.length})`);
  dispatchFrameEvent("allAssetsDownloadComplete", { taskId, queued: entries.length });
}

/**
 * The asset id a Vidu object-storage video is downloaded under: the hex SHA-256 of the whole URL.
 * A prefix of the URL would be shared by every file of one bucket.
 */
export function viduDownloadAssetId(url: string): string {
  return "vidu_video_" + CryptoJS.SHA256(url).toString(CryptoJS.enc.Hex);
}

/** A Vidu result on the cloud object storage: not Vidu's own storage host, not a regional task path. */
export function isViduObjectStorageVideo(url: string): boolean {
  const lower = url.toLowerCase();
  if (!isViduStorageVideoUrl(url) || !lower.includes("amazonaws")) return false;
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return false;
  }
  return !host.includes("vidu") && !/\/tasks?\//.test(lower);
}
