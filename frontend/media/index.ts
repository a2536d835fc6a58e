export type { AssetListener, AssetRecord, AssetStore, PersistableHistoryItem, StorageUsage } from "./assetStore";
export { assetStore, BLOB_URL_CACHE_TTL, formatBytes, MAX_BLOB_URL_CACHE_SIZE, persistHistoryBlobs, useHistoryBlobPersistence } from "./assetStore";
export type { ContentRecord, ContentStore, ContentType } from "./contentStore";
export { contentStore, createRef, detectType, estimateSize, extractId, isContentRef, shouldStore } from "./contentStore";
export type { ThumbnailMetadata, ThumbnailStore } from "./thumbnailStore";
export { SCALE_THRESHOLD_PX, thumbnailStore } from "./thumbnailStore";
export type { HydrationStats, WalkStats } from "./blobSerialization";
export {
  base64ToBlobUrl,
  containsBase64Media,
  dataUrlToBlobUrlSync,
  estimateBase64Size,
  getDisplaySafeImageUrlSync,
  hydrateProjectData,
  hydrateProjectDataStreaming,
  normalizeDataUrl,
  serializeProjectData,
} from "./blobSerialization";
export type { ConvertCounter, ConvertOptions, ConvertProgress } from "./urlConversion";
export { compressImage, convertUrlsToDataURLs, countUrls, PLACEHOLDER_IMAGE } from "./urlConversion";
export type { CacheDirectoryConfig, CacheDirectoryHandle, CacheManifest, CacheManifestEntry, LocalCacheManager } from "./localCacheManager";
export { computeBlobFingerprint, localCacheManager, useCacheDirectory } from "./localCacheManager";
export type { LazyContentOptions, LazyContentResult, LazyContentsOptions } from "./useLazyContent";
export { clearContentCache, isCanvasPanning, setCanvasPanning, useLazyContent, useLazyContents, warmContentCacheForPaste } from "./useLazyContent";
export { downloadWithFallback } from "./downloadWithFallback";
export { getAssetIdForDisplayBlobUrl, registerDisplayUrlAssetId } from "./displayUrlRegistry";
export { recoverDeadBlobUrl } from "./blobRecovery";
