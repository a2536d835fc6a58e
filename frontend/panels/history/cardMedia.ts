// Where a history card finds its media: the cache directory's thumbnails and files, else the
// asset store; a Vidu object-storage video is downloaded once into the store.
import { useEffect, useState } from "react";
import type { HistoryItem } from "../../editor/types";
import { isViduObjectStorageVideo, viduDownloadAssetId } from "../../generation/historyAssets";
import { assetStore } from "../../media/assetStore";
import { downloadWithFallback } from "../../media/downloadWithFallback";
import { localCacheManager } from "../../media/localCacheManager";
import { getViduVideoAssetId, isViduStorageVideoUrl } from "../../media/mediaHosts";

export interface CardMedia {
  thumbnail: string | null;
  localUrl: string | null;
  mjThumbnails: string[];
  mjLocalUrls: string[];
  audioUrl: string | null;
  /** The cache directory or the store holds some of the item's media. */
  cached: boolean;
  /** Resolution has ended; before that the remote address is not shown yet. */
  resolved: boolean;
}

export const EMPTY_MEDIA: CardMedia = { thumbnail: null, localUrl: null, mjThumbnails: [], mjLocalUrls: [], audioUrl: null, cached: false, resolved: false };

export const VIDU_DOWNLOAD_TIMEOUT_MS = 60_000;

/** A lookup that throws counts as not found. */
async function quiet<T>(run: () => Promise<T | null> | T | null): Promise<T | null> {
  try {
    return await run();
  } catch {
    return null;
  }
}

const dirAvailable = () => localCacheManager.isAvailable();
const readThumb = (id: string) => quiet(() => (dirAvailable() ? localCacheManager.readThumbnail(id, "preview") : null));
const readLocal = async (id: string) => (await quiet(() => (dirAvailable() ? localCacheManager.readAssetAsUrl(id) : null))) ?? (await quiet(() => assetStore.getAssetUrl(id)));

/** The candidates for the card's main media, in lookup order. */
export function mainCandidates(item: HistoryItem): string[] {
  const vidu = item.type === "video" && item.url && isViduStorageVideoUrl(item.url) ? getViduVideoAssetId(item.id, item.url) : null;
  const ids = [item._assetId, vidu ?? item.id].filter((id): id is string => typeof id === "string" && id !== "");
  return [...new Set(ids)];
}

/** Every asset id of the item the card listens to. */
export function cardAssetIds(item: HistoryItem): Set<string> {
  const ids = new Set(mainCandidates(item));
  ids.add(item.id);
  for (const id of item._mjAssetIds ?? []) if (id) ids.add(id);
  if (item._audioAssetId) ids.add(item._audioAssetId);
  return ids;
}

async function viduDownload(url: string): Promise<string | null> {
  const id = viduDownloadAssetId(url);
  const existing = await quiet(() => assetStore.getAssetUrl(id));
  if (existing) return existing;
  try {
    const blob = await downloadWithFallback(url, VIDU_DOWNLOAD_TIMEOUT_MS);
    await assetStore.saveBlobAsset(id, blob, url);
    return await quiet(() => assetStore.getAssetUrl(id));
  } catch (e) {
    // The remote address stays in place.
    console.warn("[HistoryPanel] Vidu 视频下载失败:", e);
    return null;
  }
}

export async function resolveCardMedia(item: HistoryItem): Promise<CardMedia> {
  await quiet(() => localCacheManager.ensureRestored());
  const out: CardMedia = { ...EMPTY_MEDIA, mjThumbnails: [], mjLocalUrls: [] };
  for (const id of mainCandidates(item)) {
    const [thumb, local] = await Promise.all([readThumb(id), readLocal(id)]);
    if (thumb || local) {
      out.thumbnail = thumb;
      out.localUrl = local;
      break;
    }
  }
  if (!out.localUrl && item.type === "video" && item.url && isViduObjectStorageVideo(item.url)) out.localUrl = await viduDownload(item.url);
  const mjIds = (item._mjAssetIds ?? []).filter((id): id is string => typeof id === "string" && id !== "");
  if (mjIds.length) {
    const thumbs = await Promise.all(mjIds.map(readThumb));
    const locals = await Promise.all(mjIds.map(readLocal));
    out.mjLocalUrls = locals.filter((u): u is string => !!u);
    const shownThumbs = thumbs.filter((u): u is string => !!u);
    out.mjThumbnails = shownThumbs.length ? shownThumbs : out.mjLocalUrls;
    out.localUrl ??= out.mjLocalUrls[0] ?? null;
  }
  if (item._audioAssetId) out.audioUrl = await readLocal(item._audioAssetId);
  const inDirectory = dirAvailable() && [item._assetId, item.id, ...mjIds, item._audioAssetId].some((id) => !!id && localCacheManager.hasAsset(id));
  out.cached = inDirectory || !!out.localUrl;
  out.resolved = true;
  return out;
}

/**
 * The card's media, resolved once, again when the refresh counter rises (thumbnails cleared
 * first) and when the store reports one of its ids. Late answers of an older resolution are dropped.
 */
export function useCardMedia(item: HistoryItem, refreshTrigger: number): CardMedia {
  const [media, setMedia] = useState<CardMedia>(EMPTY_MEDIA);
  const [storeTick, setStoreTick] = useState(0);
  const key = [item.id, item.url, item._assetId, item._audioAssetId, ...(item._mjAssetIds ?? [])].join("|");
  useEffect(() => {
    const ids = cardAssetIds(item);
    return assetStore.addListener((id) => {
      if (ids.has(id)) setStoreTick((t) => t + 1);
    });
    // The ids are all in the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  useEffect(() => {
    let live = true;
    if (refreshTrigger > 0) setMedia((m) => ({ ...m, thumbnail: null, mjThumbnails: [] }));
    resolveCardMedia(item)
      .then((m) => live && setMedia(m))
      .catch((e: unknown) => console.warn("[HistoryPanel] 读取本地缓存失败:", e));
    return () => {
      live = false;
    };
    // Resolved again only when what it reads changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refreshTrigger, storeTick]);
  return media;
}
