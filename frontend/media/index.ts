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
export { computeBlobFingerprint, localCacheManager } from "./localCacheManager";
export type { CacheDirectoryState } from "./useCacheDirectory";
export { useCacheDirectory } from "./useCacheDirectory";
export type { LazyContentOptions, LazyContentResult, LazyContentsOptions } from "./useLazyContent";
export { clearContentCache, isCanvasPanning, setCanvasPanning, useLazyContent, useLazyContents, warmContentCacheForPaste } from "./useLazyContent";
export { downloadWithFallback } from "./downloadWithFallback";
export { getAssetIdForDisplayBlobUrl, getOriginalDimensionsForDisplayUrl, registerDisplayUrlAssetId, registerDisplayUrlDimensions } from "./displayUrlRegistry";
export { recoverDeadBlobUrl } from "./blobRecovery";
export type { AiThumbnail, DisplayDownloadOptions, LoadableImage } from "./mediaFetch";
export {
  AI_THUMBNAIL,
  CANVAS_COMPRESS_TARGET,
  CANVAS_COMPRESS_THRESHOLD,
  compressImageForCanvas,
  createThumbnailBlobForPreview,
  createThumbnailForAi,
  DISPLAY_MAX_DIM,
  DISPLAY_QUALITY,
  downloadAndGetLocalUrl,
  downloadUrlToLocal,
  getFullBlobForDisplayUrl,
  getFullBlobUrlForDisplayUrl,
  getImageDimensionsFromBlob,
  getLoadableImageUrl,
  getVideoDisplayUrl,
  isJimengCdnVideoUrl,
  isViduStorageVideoUrl,
  PREVIEW_CALLBACK_MAX_DIM,
  PREVIEW_CALLBACK_QUALITY,
  resizeBlobForDisplay,
  resolveImageUrlForDisplay,
} from "./mediaFetch";
export type { PublicImageProxies } from "./publicProxies";
export { getPublicImageProxies, isSignedUrl, setPublicImageProxies } from "./publicProxies";
export type { JSHeapMemory, LargeDataOptions, MemoryStatus, SystemMemoryInfo } from "./largeData";
export { getJSHeapMemory, getMemoryStatus, getSystemMemoryInfo, processLargeData } from "./largeData";
export { compressImageForAPI, compressImageForKling, compressImageForSuperRes, compressImageForVidu, ensureJpegDataUrl, getImageDimensions } from "./compressors";
export { estimatePayloadSize, getBase64FromUrl, getBlobFromUrl, isVideoUrl, truncatePrompt } from "./mediaHelpers";
export type { AssetCacheItem, AssetCacheSettings, AssetMediaType } from "./assetCacheQueue";
export { AssetCacheQueue, assetCacheQueue } from "./assetCacheQueue";
export type { Box, Piece } from "./imageSplit";
export { split2x2Image, splitGridImage, splitImageByRegions } from "./imageSplit";
export { clampRegion, findTrimBox, gridCells, splitSizes } from "./gridSplit";
export type { CleanableNode, CleanupCount } from "./nodeCleanup";
export {
  blobUrlsStillInUse,
  cleanupNode,
  cleanupNodeById,
  cleanupNodes,
  cleanupNodeSafe,
  collectBlobUrls,
  registerBlobUrlHolder,
  revokeBlobUrl,
} from "./nodeCleanup";
export type { FullCleanupResult, MemoryMonitor, MemoryUsage, SafeSaveAnswer } from "./memoryMonitor";
export { memoryMonitor } from "./memoryMonitor";
export type { MemoryPoolManager, MemoryPoolStats } from "./memoryPoolManager";
export { createMemoryPoolMonitoring, memoryPoolManager, memoryPoolMonitoring } from "./memoryPoolManager";
export { cachePastedMediaAsset, warmContentsForPaste } from "./pastedMedia";
export { initIdleMemoryCleanup, resetIdleTimer } from "./idleCleanup";
export type { DroppedNode, DropPosition, FileDropEnvironment } from "./fileDrop";
export { dropFiles, extractNodeNameFromFileName, FILE_DROP_LIMITS } from "./fileDrop";
export type { FileDropHandlerOptions } from "./useFileDropHandler";
export { useFileDropHandler } from "./useFileDropHandler";
