// How the media menus read a result's bytes: the stored asset first (cache directory, then the
// asset store), else the address itself; and how they turn it into what the chat and Eagle take.
import type { HistoryItem } from "../../editor/types";
import { getViduVideoAssetId } from "../../generation/historyAssets";
import { assetStore } from "../../media/assetStore";
import { blobToDataUrl } from "../../media/blobs";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { urlToPngBlob } from "../../media/imageCanvas";
import { isViduStorageVideoUrl } from "../../media/mediaFetch";
import type { AssetLookup } from "./layout";

export interface LocalMedia {
  url: string;
  /** The bytes' MIME type, empty when unknown. */
  type: string;
}

const IMAGE_LOAD_MS = 30_000;

export async function fetchOk(url: string): Promise<Blob> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`无法加载: ${res.status}`);
  return res.blob();
}

/** The stored asset as a fresh object URL, or null when it is not stored. */
export async function storedObjectUrl(assetId: string | null | undefined): Promise<LocalMedia | null> {
  if (!assetId) return null;
  const blob = await assetStore.getAssetBlob(assetId);
  return blob ? { url: URL.createObjectURL(blob), type: blob.type } : null;
}

/** The address's bytes as an independent object URL; a failure is thrown. */
export async function fetchedObjectUrl(url: string): Promise<LocalMedia> {
  const blob = await fetchOk(url);
  return { url: URL.createObjectURL(blob), type: blob.type };
}

/** A content reference's stored text; the reference itself when it cannot be read. */
export async function resolveContentRef(url: string, tag: string): Promise<string> {
  if (!isContentRef(url)) return url;
  try {
    await contentStore.init();
    return (await contentStore.get(extractId(url))) ?? url;
  } catch (e) {
    console.error(`${tag} content_ref 解析失败:`, e);
    return url;
  }
}

/** A picture as a data URL: blob addresses read, others drawn on a canvas as PNG. */
export async function imageDataUrl(url: string): Promise<string> {
  if (url.startsWith("data:")) return url;
  if (url.startsWith("blob:")) return blobToDataUrl(await fetchOk(url));
  return blobToDataUrl(await urlToPngBlob(url, IMAGE_LOAD_MS));
}

/** Page-local addresses (blob:, "/…") as data URLs, since Eagle cannot reach them; others as they are. */
export async function eagleReachable(url: string): Promise<string> {
  if (url.startsWith("blob:") || url.startsWith("/")) return blobToDataUrl(await fetchOk(url));
  return url;
}

/** The history's asset lookups, each failure counted as not found. */
export const historyAssetLookup: AssetLookup = {
  assetUrl: async (id) => {
    await assetStore.init();
    return assetStore.getAssetUrl(id);
  },
  viduVideoAssetId: async (item: HistoryItem) =>
    item.url && isViduStorageVideoUrl(item.url) ? await Promise.resolve(getViduVideoAssetId(item.id, item.url)) : null,
};
