// The user's media files as blobs in IndexedDB, each under a text id, with blob URLs handed
// out for showing them. Reads go: blob-URL cache, the user's cache directory, the database.
// Nothing here throws to a caller: failures answer false, null or an empty list.
import { useEffect } from "react";
import { isDesktop } from "../shell";
import { formatBytes, isHttpUrl } from "./blobs";
import { getAssetIdForDisplayBlobUrl } from "./displayUrlRegistry";
import { downloadWithFallback } from "./downloadWithFallback";
import { ConnectedStore, hasIndexedDb, openWithTimeout, request, transactionDone } from "./idb";
import { localCacheManager } from "./localCacheManager";
import { isSignedStorageUrl, OBJECT_STORAGE_HOST_WORD, urlPath, VIDU_STORAGE_HOST_FRAGMENTS } from "./mediaHosts";
import { byPlatform } from "./platform";

export { formatBytes } from "./blobs";

export interface AssetRecord {
  id: string;
  blob: Blob;
  mimeType: string;
  size: number;
  remoteUrl: string;
  cachedAt: number;
  cacheSubdir?: string;
}

export type AssetListener = (id: string, record: AssetRecord) => void;

export interface StorageUsage {
  totalSize: number;
  count: number;
  formattedSize: string;
  blobUrlCacheSize: number;
}

export const ASSET_DB_NAME = "QuilletAssetCache";
export const ASSET_DB_VERSION = 1;
export const ASSET_STORE_NAME = "assets";
export const BLOB_URL_CACHE_TTL = 14_400_000;
export const MAX_BLOB_URL_CACHE_SIZE = byPlatform({ windows: 400, mac: 800, other: 800 });
const INIT_TIMEOUT_MS = 5_000;
const VIDEO_DOWNLOAD_TIMEOUT_MS = 120_000;

interface CachedUrl {
  url: string;
  blob: Blob;
  createdAt: number;
}

function isVideoUrl(url: string): boolean {
  return (
    url.includes(".mp4") ||
    url.includes(".webm") ||
    url.includes("video") ||
    url.includes("/v/") ||
    url.includes(OBJECT_STORAGE_HOST_WORD) ||
    VIDU_STORAGE_HOST_FRAGMENTS.some((f) => url.includes(f))
  );
}

async function plainFetch(url: string): Promise<Blob> {
  const res = await fetch(url, { mode: "cors", credentials: "omit" });
  if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`);
  return res.blob();
}

class AssetStore extends ConnectedStore {
  private readonly urlCache = new Map<string, CachedUrl>();
  private readonly listeners = new Set<AssetListener>();
  // Ids whose cache-directory copy is being replaced: the directory must not answer for them
  // until it holds the new bytes.
  private readonly directoryPending = new Map<string, number>();

  init(): Promise<void> {
    if (this.failed) {
      console.warn("[AssetStore] IndexedDB init previously failed, running in degraded mode");
      return Promise.resolve();
    }
    if (this.db) {
      this.dropExpiredUrls();
      return Promise.resolve();
    }
    if (this.opening) return this.opening;
    if (!hasIndexedDb()) {
      console.warn("[AssetStore] IndexedDB not available");
      return Promise.resolve();
    }
    return this.connection.adopt(
      openWithTimeout(
        ASSET_DB_NAME,
        ASSET_DB_VERSION,
        (db) => {
          if (!db.objectStoreNames.contains(ASSET_STORE_NAME)) {
            const store = db.createObjectStore(ASSET_STORE_NAME, { keyPath: "id" });
            store.createIndex("remoteUrl", "remoteUrl", { unique: false });
            store.createIndex("cachedAt", "cachedAt", { unique: false });
          }
        },
        INIT_TIMEOUT_MS,
      ),
      "[AssetStore] IndexedDB init failed:",
    );
  }

  private dropExpiredUrls(): void {
    const now = Date.now();
    for (const [id, entry] of this.urlCache) {
      if (now - entry.createdAt >= BLOB_URL_CACHE_TTL) {
        this.urlCache.delete(id);
        console.log("[AssetStore] Cleaned up expired blob URL index:", id);
      }
    }
  }

  private forgetUrl(id: string): void {
    const entry = this.urlCache.get(id);
    if (!entry) return;
    URL.revokeObjectURL(entry.url);
    this.urlCache.delete(id);
  }

  private rememberUrl(id: string, url: string, blob: Blob): void {
    this.urlCache.set(id, { url, blob, createdAt: Date.now() });
    // Entries pushed out stay valid: the page that holds the URL may still be showing it.
    while (this.urlCache.size > MAX_BLOB_URL_CACHE_SIZE) {
      let oldestId: string | null = null;
      let oldest = Infinity;
      for (const [key, entry] of this.urlCache) {
        if (entry.createdAt < oldest) {
          oldest = entry.createdAt;
          oldestId = key;
        }
      }
      if (oldestId === null) break;
      this.urlCache.delete(oldestId);
    }
  }

  private async readRecord(id: string): Promise<AssetRecord | null> {
    if (!this.db) return null;
    try {
      const tx = this.db.transaction(ASSET_STORE_NAME, "readonly");
      return ((await request(tx.objectStore(ASSET_STORE_NAME).get(id))) as AssetRecord | undefined) ?? null;
    } catch (e) {
      console.error("[AssetStore] Failed to get asset:", e);
      return null;
    }
  }

  private async putRecord(record: AssetRecord): Promise<void> {
    if (!this.db) throw new Error("Database not initialized");
    const tx = this.db.transaction(ASSET_STORE_NAME, "readwrite");
    tx.objectStore(ASSET_STORE_NAME).put(record);
    await transactionDone(tx);
  }

  private notify(id: string, record: AssetRecord): void {
    for (const listener of this.listeners) {
      try {
        listener(id, record);
      } catch (e) {
        console.error("[AssetStore] Listener error:", e);
      }
    }
  }

  private directoryMayAnswer(id: string): boolean {
    return !this.directoryPending.has(id);
  }

  // After every save; the caller does not wait for it.
  private saveToLocalCache(id: string, blob: Blob, mimeType: string, remoteUrl: string | undefined, cacheSubdir?: string): void {
    this.directoryPending.set(id, (this.directoryPending.get(id) ?? 0) + 1);
    const done = (): void => {
      const left = (this.directoryPending.get(id) ?? 1) - 1;
      if (left > 0) this.directoryPending.set(id, left);
      else this.directoryPending.delete(id);
    };
    void (async () => {
      try {
        await localCacheManager.ensureRestored();
        if (!localCacheManager.isAvailable()) return;
        if (await localCacheManager.saveAsset(id, blob, mimeType, remoteUrl, cacheSubdir)) {
          console.log("[AssetStore] ✅ Also saved to local cache:", id);
        }
      } catch (e) {
        console.debug("[AssetStore] Local cache save failed:", e);
      } finally {
        done();
      }
    })();
  }

  private buildRecord(id: string, blob: Blob, remoteUrl: string, cacheSubdir: string | undefined, mimeType?: string): AssetRecord {
    const record: AssetRecord = {
      id,
      blob,
      mimeType: mimeType ?? (blob.type || "application/octet-stream"),
      size: blob.size,
      remoteUrl,
      cachedAt: Date.now(),
    };
    if (cacheSubdir) record.cacheSubdir = cacheSubdir;
    return record;
  }

  async saveBlobAsset(id: string, blob: Blob, remoteUrl: string, cacheSubdir?: string): Promise<boolean> {
    try {
      await this.init();
      if (!this.db) throw new Error("Database not initialized");
      // The check and the write share one transaction: one round trip to the database process.
      const tx = this.db.transaction(ASSET_STORE_NAME, "readwrite");
      const assets = tx.objectStore(ASSET_STORE_NAME);
      const done = transactionDone(tx);
      const existing = ((await request(assets.get(id))) as AssetRecord | undefined) ?? null;
      if (existing && (existing.remoteUrl ?? "") === (remoteUrl ?? "")) {
        await done;
        console.log("[AssetStore] Asset already cached (same URL):", id);
        return true;
      }
      const record = this.buildRecord(id, blob, remoteUrl ?? "", cacheSubdir ?? existing?.cacheSubdir);
      assets.put(record);
      await done;
      if (existing) this.forgetUrl(id);
      console.log("[AssetStore] Blob asset cached successfully:", id, `${(record.size / 1024 / 1024).toFixed(2)}MB`);
      this.notify(id, record);
      this.saveToLocalCache(id, blob, record.mimeType, record.remoteUrl, record.cacheSubdir);
      return true;
    } catch (e) {
      console.error("[AssetStore] Failed to put asset:", e);
      return false;
    }
  }

  async saveAsset(id: string, url: string): Promise<boolean> {
    try {
      await this.init();
      const existing = await this.readRecord(id);
      if (existing && existing.remoteUrl === url) {
        console.log("[AssetStore] Asset already cached (same URL):", id);
        return true;
      }
      if (existing) this.forgetUrl(id);
      console.log("[AssetStore] Downloading asset:", url);

      const sourceId = url.startsWith("blob:") ? getAssetIdForDisplayBlobUrl(url) : null;
      if (sourceId) {
        try {
          const source = await this.getAssetRecord(sourceId);
          if (!source?.blob) throw new Error(`asset ${sourceId} has no blob`);
          const record = this.buildRecord(id, source.blob, source.remoteUrl || url, source.cacheSubdir, source.mimeType);
          await this.putRecord(record);
          this.notify(id, record);
          this.saveToLocalCache(id, source.blob, record.mimeType, isHttpUrl(source.remoteUrl) ? source.remoteUrl : undefined, record.cacheSubdir);
          return true;
        } catch (e) {
          console.warn("[AssetStore] Resolve original from display URL failed, fallback to fetch:", e);
        }
      }

      const video = isVideoUrl(url);
      let blob: Blob;
      if (video && isDesktop()) {
        try {
          blob = await downloadWithFallback(url, VIDEO_DOWNLOAD_TIMEOUT_MS);
          if (!blob.type && (url.includes(".mp4") || url.includes(".webm"))) blob = new Blob([blob], { type: "video/mp4" });
        } catch (e) {
          console.warn("[AssetStore] Velmik video download failed, fallback to fetch:", e);
          blob = await plainFetch(url);
        }
      } else {
        blob = await plainFetch(url);
      }
      const mimeType = blob.type || (video ? "video/mp4" : "application/octet-stream");
      const record = this.buildRecord(id, blob, url, undefined, mimeType);
      await this.putRecord(record);
      console.log("[AssetStore] Asset cached successfully:", id, `${(record.size / 1024 / 1024).toFixed(2)}MB`);
      this.notify(id, record);
      this.saveToLocalCache(id, blob, mimeType, url);
      return true;
    } catch (e) {
      console.debug("[AssetStore] Failed to save asset:", e);
      return false;
    }
  }

  async getAssetUrl(id: string): Promise<string | null> {
    try {
      const hit = this.urlCache.get(id);
      if (hit) {
        if (Date.now() - hit.createdAt < BLOB_URL_CACHE_TTL) {
          hit.createdAt = Date.now();
          return hit.url;
        }
        this.forgetUrl(id);
      }
      const fromDirectory = await this.readFromDirectory(id);
      if (fromDirectory) {
        const url = URL.createObjectURL(fromDirectory.blob);
        this.rememberUrl(id, url, fromDirectory.blob);
        return url;
      }
      await this.init();
      const record = await this.readRecord(id);
      if (record?.blob) {
        const url = URL.createObjectURL(record.blob);
        this.rememberUrl(id, url, record.blob);
        return url;
      }
      return null;
    } catch (e) {
      console.error("[AssetStore] Failed to get asset:", e);
      return null;
    }
  }

  private async readFromDirectory(id: string): Promise<{ blob: Blob; mimeType: string } | null> {
    if (!this.directoryMayAnswer(id)) return null;
    try {
      if (!localCacheManager.isAvailable() || !localCacheManager.hasAsset(id)) return null;
      return await localCacheManager.readAsset(id);
    } catch (e) {
      console.debug("[AssetStore] Cache directory read failed:", e);
      return null;
    }
  }

  /** The id whose display URL this is, while the store still hands that URL out. */
  assetIdOfUrl(url: string): string | null {
    for (const [id, entry] of this.urlCache) if (entry.url === url) return id;
    return null;
  }

  async getAssetBlob(id: string): Promise<Blob | null> {
    try {
      const fromDirectory = await this.readFromDirectory(id);
      if (fromDirectory) return fromDirectory.blob;
      await this.init();
      return (await this.readRecord(id))?.blob ?? null;
    } catch (e) {
      console.error("[AssetStore] Failed to get asset:", e);
      return null;
    }
  }

  async getAssetRecord(id: string): Promise<AssetRecord | null> {
    try {
      const fromDirectory = await this.readFromDirectory(id);
      const entry = localCacheManager.getManifest()?.assets[id];
      if (fromDirectory && entry) {
        const record: AssetRecord = {
          id,
          blob: fromDirectory.blob,
          mimeType: entry.mimeType,
          size: fromDirectory.blob.size,
          remoteUrl: entry.remoteUrl ?? "",
          cachedAt: entry.cachedAt ?? Date.now(),
        };
        const first = entry.fileName.replace(/\\/g, "/").split("/")[0];
        if (first === "local" || first === "thumbnails") record.cacheSubdir = first;
        return record;
      }
      await this.init();
      return await this.readRecord(id);
    } catch (e) {
      console.error("[AssetStore] Failed to get asset:", e);
      return null;
    }
  }

  async getAssetBlobByRemoteUrl(url: string): Promise<Blob | null> {
    try {
      await this.init();
      if (!this.db) return null;
      const tx = this.db.transaction(ASSET_STORE_NAME, "readonly");
      const exact = (await request(tx.objectStore(ASSET_STORE_NAME).index("remoteUrl").getAll(url))) as AssetRecord[];
      const found = exact.find((r) => r.blob);
      if (found) return found.blob;

      const path = urlPath(url);
      if (isSignedStorageUrl(url)) {
        if (path === null) return null;
        const all = await this.getAllAssets();
        return all.find((r) => r.blob && r.remoteUrl && urlPath(r.remoteUrl) === path)?.blob ?? null;
      }

      const manifest = localCacheManager.isAvailable() ? localCacheManager.getManifest() : null;
      if (!manifest) return null;
      const entries = Object.entries(manifest.assets);
      const match =
        entries.find(([, e]) => e.remoteUrl === url) ??
        (path === null ? undefined : entries.find(([, e]) => e.remoteUrl && urlPath(e.remoteUrl) === path));
      if (!match) return null;
      return (await localCacheManager.readAsset(match[0]))?.blob ?? null;
    } catch (e) {
      console.error("[AssetStore] Failed to get asset:", e);
      return null;
    }
  }

  async hasAsset(id: string): Promise<boolean> {
    await this.init();
    return (await this.readRecord(id)) !== null;
  }

  async deleteAsset(id: string): Promise<boolean> {
    try {
      this.forgetUrl(id);
      await this.init();
      if (!this.db) throw new Error("Database not initialized");
      const tx = this.db.transaction(ASSET_STORE_NAME, "readwrite");
      tx.objectStore(ASSET_STORE_NAME).delete(id);
      await transactionDone(tx);
      console.log("[AssetStore] Asset deleted:", id);
      return true;
    } catch (e) {
      console.error("[AssetStore] Failed to delete asset:", e);
      return false;
    }
  }

  async deleteAssets(ids: readonly string[]): Promise<number> {
    let deleted = 0;
    for (const id of ids) if (await this.deleteAsset(id)) deleted++;
    return deleted;
  }

  async getAllAssetIds(): Promise<string[]> {
    try {
      await this.init();
      if (!this.db) return [];
      const tx = this.db.transaction(ASSET_STORE_NAME, "readonly");
      return ((await request(tx.objectStore(ASSET_STORE_NAME).getAllKeys())) as IDBValidKey[]).map(String);
    } catch (e) {
      console.error("[AssetStore] Failed to get all asset IDs:", e);
      return [];
    }
  }

  async getAllAssets(): Promise<AssetRecord[]> {
    try {
      await this.init();
      if (!this.db) return [];
      const tx = this.db.transaction(ASSET_STORE_NAME, "readonly");
      return (await request(tx.objectStore(ASSET_STORE_NAME).getAll())) as AssetRecord[];
    } catch (e) {
      console.error("[AssetStore] Failed to get all assets:", e);
      return [];
    }
  }

  async getStorageUsage(): Promise<StorageUsage> {
    const empty: StorageUsage = { totalSize: 0, count: 0, formattedSize: "0 B", blobUrlCacheSize: this.urlCache.size };
    try {
      await this.init();
      if (!this.db) return { ...empty, blobUrlCacheSize: 0 };
      const tx = this.db.transaction(ASSET_STORE_NAME, "readonly");
      let totalSize = 0;
      let count = 0;
      await new Promise<void>((resolve, reject) => {
        const cursor = tx.objectStore(ASSET_STORE_NAME).openCursor();
        cursor.onsuccess = () => {
          const c = cursor.result;
          if (!c) return resolve();
          totalSize += (c.value as AssetRecord).size || 0;
          count++;
          c.continue();
        };
        cursor.onerror = () => reject(cursor.error);
      });
      return { totalSize, count, formattedSize: formatBytes(totalSize), blobUrlCacheSize: this.urlCache.size };
    } catch (e) {
      console.error("[AssetStore] Failed to get storage usage:", e);
      return empty;
    }
  }

  clearBlobUrlCache(): void {
    this.urlCache.clear();
  }

  /** Drops the cache entry of a blob URL revoked elsewhere, so it is never handed out dead. */
  forgetBlobUrl(url: string): void {
    for (const [id, entry] of this.urlCache) if (entry.url === url) this.urlCache.delete(id);
  }

  async clearAll(): Promise<boolean> {
    try {
      for (const entry of this.urlCache.values()) URL.revokeObjectURL(entry.url);
      this.urlCache.clear();
      await this.init();
      if (!this.db) throw new Error("Database not initialized");
      const tx = this.db.transaction(ASSET_STORE_NAME, "readwrite");
      tx.objectStore(ASSET_STORE_NAME).clear();
      await transactionDone(tx);
      return true;
    } catch (e) {
      console.error("[AssetStore] Failed to clear assets:", e);
      return false;
    }
  }

  addListener(listener: AssetListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  formatBytes(bytes: number): string {
    return formatBytes(bytes);
  }
}

export type { AssetStore };
export const assetStore = new AssetStore();

/** The fields of a history item this hook reads. */
export interface PersistableHistoryItem {
  id: string;
  status?: string;
  url?: string;
  audioUrl?: string;
  mjImages?: readonly string[];
  _assetId?: string;
  _mjAssetIds?: ReadonlyArray<string | null | undefined>;
}

const processedHistoryIds = new Set<string>();

/** Saves the blob-URL results of completed history items, so they survive a reload. */
export async function persistHistoryBlobs(history: readonly PersistableHistoryItem[]): Promise<void> {
  const present = new Set(history.map((h) => h.id));
  for (const id of processedHistoryIds) if (!present.has(id)) processedHistoryIds.delete(id);

  const jobs: Promise<void>[] = [];
  for (const item of history) {
    if (item.status !== "completed" || processedHistoryIds.has(item.id)) continue;
    processedHistoryIds.add(item.id);
    const pairs: Array<[string, string]> = [];
    if (item.url?.startsWith("blob:") && !item._assetId) pairs.push([item.id, item.url]);
    item.mjImages?.forEach((url, i) => {
      if (url.startsWith("blob:") && !item._mjAssetIds?.[i]) pairs.push([`${item.id}_mj_${i}`, url]);
    });
    if (item.audioUrl?.startsWith("blob:") && item.audioUrl !== item.url) pairs.push([`${item.id}_audio`, item.audioUrl]);

    jobs.push(
      (async () => {
        for (const [assetId, url] of pairs) {
          if (await assetStore.hasAsset(assetId)) continue;
          try {
            const res = await fetch(url);
            if (!res.ok) throw new Error(`HTTP ${res.status}`);
            // The store has logged why; the next change of the list tries again.
            if (!(await assetStore.saveBlobAsset(assetId, await res.blob(), url))) throw new Error("not stored");
          } catch (e) {
            console.warn("[AssetStore] History blob persistence failed, will retry:", assetId, e);
            processedHistoryIds.delete(item.id);
            return;
          }
        }
      })(),
    );
  }
  await Promise.all(jobs);
}

export function useHistoryBlobPersistence({ history }: { history: readonly PersistableHistoryItem[] }): void {
  useEffect(() => {
    void persistHistoryBlobs(history);
  }, [history]);
}
