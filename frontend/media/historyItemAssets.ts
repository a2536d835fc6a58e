// Removing every stored copy of a history item's media: the asset store and the cache directory.
import { assetStore } from "./assetStore";
import { localCacheManager } from "./localCacheManager";
import { getViduVideoAssetId, isViduStorageVideoUrl } from "./mediaHosts";

/** The members of the editor's history item that link media; the editor's item fits it. */
export interface HistoryItem {
  id: string;
  type?: string;
  url?: string;
  audioUrl?: string;
  mjImages?: readonly string[];
  mjOriginalUrl?: string;
  thumbnailUrl?: string;
  _assetId?: string;
  _audioAssetId?: string;
  _mjAssetIds?: ReadonlyArray<string | null | undefined>;
  _mjOriginalAssetId?: string;
  _thumbnailAssetId?: string;
}

function mainIds(item: HistoryItem): string[] {
  const ids: Array<string | null | undefined> = [item._assetId, item.id];
  if (item.type === "video" && item.url && isViduStorageVideoUrl(item.url)) ids.push(getViduVideoAssetId(item.id, item.url));
  ids.push(...(item._mjAssetIds ?? []));
  (item.mjImages ?? []).forEach((_, i) => ids.push(`${item.id}_mj_${i}`));
  if (item.mjOriginalUrl || item._mjOriginalAssetId) ids.push(item._mjOriginalAssetId, `${item.id}_mj_original`);
  if (item.audioUrl || item._audioAssetId) ids.push(item._audioAssetId, `${item.id}_audio`);
  if (item.thumbnailUrl || item._thumbnailAssetId) ids.push(item._thumbnailAssetId, `${item.id}_thumbnail`);
  return ids.filter((id): id is string => typeof id === "string" && id !== "");
}

/** Every id a history item's media may be stored under, with its thumbnail and preview ids. */
export function historyItemAssetIds(item: HistoryItem): string[] {
  const ids = new Set<string>();
  for (const id of mainIds(item)) for (const prefix of ["", "thumb_", "preview_"]) ids.add(prefix + id);
  return [...ids];
}

async function deleteIds(ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  await assetStore.deleteAssets(ids);
  if (!localCacheManager.isAvailable()) return;
  try {
    await localCacheManager.removeAssets(ids);
  } catch (e) {
    // The item leaves the history all the same; its files stay behind.
    console.error("[HistoryItemAssets] Failed to remove cached files:", e);
  }
}

export function deleteHistoryItemAssets(item: HistoryItem): Promise<void> {
  return deleteIds(historyItemAssetIds(item));
}

export function deleteHistoryItemsAssets(items: readonly HistoryItem[]): Promise<void> {
  return deleteIds([...new Set(items.flatMap(historyItemAssetIds))]);
}
