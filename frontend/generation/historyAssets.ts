// Queuing a finished history item's media for the asset store.
// (Outline: the bodies come with the asset-queue work.)
import type { HistoryItem } from "../editor/types";

export function ensureHistoryItemAssetsDownloaded(item: HistoryItem, taskId: string): Promise<void> {
  return Promise.reject(new Error(`ensureHistoryItemAssetsDownloaded(${item.id}, ${taskId}) is not built yet`));
}
export function getViduVideoAssetId(taskId: string, videoUrl: string): string {
  throw new Error(`getViduVideoAssetId(${taskId}, ${videoUrl}) is not built yet`);
}
