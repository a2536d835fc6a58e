// Which stored asset a node's media may be saved and restored from. An id left on a node after
// its media changed would bring the old picture back, so an id behind a blob: content counts only
// while the asset store or the display-URL registry says that URL shows it.
import type { NodeRecord } from "../common/records";
import { assetStore } from "../media/assetStore";
import { getAssetIdForDisplayBlobUrl } from "../media/displayUrlRegistry";
import { localCacheManager } from "../media/localCacheManager";

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/** The asset a blob: URL shows, as far as the page knows. */
export function assetIdShownBy(url: string): string | null {
  return assetStore.assetIdOfUrl(url) ?? getAssetIdForDisplayBlobUrl(url);
}

/** The node's content asset id (`_contentAssetId`, else settings `_assetId`) when it may be trusted. */
export function trustedContentAssetId(node: NodeRecord): string | undefined {
  const id = text(node._contentAssetId) ?? text(node.settings?._assetId);
  if (!id) return undefined;
  const content = text(node.content);
  if (!content?.startsWith("blob:")) return id;
  return assetIdShownBy(content) === id ? id : undefined;
}

export interface LocalMediaTarget {
  /** The id the medium is stored under. */
  id: string;
  /** The source text the store records, e.g. "file://export-local". */
  remoteUrl: string;
  subfolder?: string;
}

/**
 * Stores a page-local medium (blob: or data: URL) in the asset store and the cache directory.
 * Resolves to true once the cache directory holds it; false when it could not be stored there.
 */
export async function registerLocalMedia(url: string, { id, remoteUrl, subfolder = "local" }: LocalMediaTarget): Promise<boolean> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const blob = await res.blob();
  const dataType = url.startsWith("data:") ? url.slice(5, url.indexOf(";")) : "";
  const mimeType = blob.type || dataType || "image/png";
  const typed = blob.type ? blob : new Blob([blob], { type: mimeType });
  // The folder first: the store mirrors its saves into the folder, and a save of the same id
  // already under way there would make ours report false.
  const inFolder = localCacheManager.isAvailable() && (await localCacheManager.saveAsset(id, typed, mimeType, remoteUrl, subfolder));
  return (await assetStore.saveBlobAsset(id, typed, remoteUrl, subfolder)) && inFolder;
}
