// Small JPEG copies of large images: a 128-pixel thumbnail, a 720-pixel preview and a ladder of
// standard sizes, kept in IndexedDB and in memory. A module worker draws them when the webview
// has off-screen canvases; otherwise the page's thread does. Nothing here throws to a caller.
import { assetStore, type AssetRecord } from "./assetStore";
import { blobToDataUrl } from "./blobs";
import { getDisplaySafeImageUrlSync } from "./blobSerialization";
import { drawJpeg, fitWithin, imageSize, loadImage } from "./canvasKit";
import { ConnectedStore, hasIndexedDb, openWithTimeout, request, transactionDone } from "./idb";
import { localCacheManager } from "./localCacheManager";
import { byPlatform } from "./platform";
import type { WorkerReply } from "./thumbnailWorker";

export const SCALE_THRESHOLD_PX = 256;
export const THUMBNAIL_DB_NAME = "corvalendix_thumbnail_store";
export const THUMBNAIL_DB_VERSION = 3;
const THUMB = { maxSize: 128, quality: 0.5 };
const PREVIEW = { maxSize: 720, quality: 0.36 };
export const STANDARD_SIZES = [128, 256, 512, 1024, 2048] as const;
const STANDARD_QUALITY: Record<number, number> = { 128: 0.4, 256: 0.55, 512: 0.65, 1024: 0.72, 2048: 0.78 };
const WORKER_TIMEOUT_MS = 5_000;
const INIT_TIMEOUT_MS = 5_000;
const MIN_SOURCE_ESTIMATE = 51_200;

export const MAX_THUMBNAILS = byPlatform({ windows: 250, mac: 420, other: 120 });
export const MAX_PREVIEWS = byPlatform({ windows: 35, mac: 60, other: 25 });
const MAX_STANDARD = 500;

export interface ThumbnailMetadata {
  id: string;
  originalSize: number;
  width: number;
  height: number;
  type: "image";
  hasThumbnail: boolean;
  hasPreview: boolean;
  availableSizes: number[];
  createdAt: number;
}

interface ImageRow {
  id: string;
  data: string;
  size: number;
}

interface SizeRow {
  id: string;
  size: number;
  data: string;
  size_bytes: number;
  createdAt: number;
}

/** A least-recently-used map with an entry cap. */
class Lru<V> {
  private readonly map = new Map<string, V>();
  constructor(private readonly cap: number) {}
  get(key: string): V | undefined {
    const v = this.map.get(key);
    if (v !== undefined) {
      this.map.delete(key);
      this.map.set(key, v);
    }
    return v;
  }
  has(key: string): boolean {
    return this.map.has(key);
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    while (this.map.size >= this.cap) this.map.delete(this.map.keys().next().value as string);
    this.map.set(key, value);
  }
  delete(key: string): void {
    this.map.delete(key);
  }
  clear(): void {
    this.map.clear();
  }
  get size(): number {
    return this.map.size;
  }
}

interface Pending {
  id: string;
  imageData: string;
  maxSize: number;
  quality: number;
  resolve: (dataUrl: string) => void;
  timer: ReturnType<typeof setTimeout> | undefined;
}

const randomPart = (): string => Math.random().toString(36).slice(2, 11);

class ThumbnailStore extends ConnectedStore {
  private worker: Worker | null = null;
  private workerUnavailable = false;
  private readonly queue = new Map<string, Pending>();
  private readonly thumbnails = new Lru<string>(MAX_THUMBNAILS);
  private readonly previews = new Lru<string>(MAX_PREVIEWS);
  private readonly standard = new Lru<string>(MAX_STANDARD);
  private readonly metadata = new Map<string, ThumbnailMetadata>();

  init(): Promise<void> {
    if (this.failed || this.db) return Promise.resolve();
    if (this.opening) return this.opening;
    if (!hasIndexedDb()) {
      console.warn("[ThumbnailStore] IndexedDB not available");
      return Promise.resolve();
    }
    return this.connection.adopt(
      openWithTimeout(
        THUMBNAIL_DB_NAME,
        THUMBNAIL_DB_VERSION,
        (db) => {
          const names = db.objectStoreNames;
          if (!names.contains("thumbnails")) db.createObjectStore("thumbnails", { keyPath: "id" });
          if (!names.contains("previews")) db.createObjectStore("previews", { keyPath: "id" });
          if (!names.contains("sizes")) {
            const sizes = db.createObjectStore("sizes", { keyPath: ["id", "size"] });
            sizes.createIndex("byId", "id", { unique: false });
            sizes.createIndex("bySize", "size", { unique: false });
          }
          if (!names.contains("metadata")) {
            db.createObjectStore("metadata", { keyPath: "id" }).createIndex("createdAt", "createdAt", { unique: false });
          }
        },
        INIT_TIMEOUT_MS,
      ),
      "[ThumbnailStore] Failed to open IndexedDB:",
    );
  }

  // --- Drawing ---

  private startWorker(): Worker | null {
    if (this.worker) return this.worker;
    if (this.workerUnavailable) return null;
    if (typeof OffscreenCanvas === "undefined" || typeof Worker === "undefined") {
      console.log("[ThumbnailStore] OffscreenCanvas or Worker not supported, falling back to main thread");
      this.workerUnavailable = true;
      return null;
    }
    try {
      const worker = new Worker(new URL("./thumbnailWorker.ts", import.meta.url), { type: "module" });
      worker.onmessage = (event: MessageEvent<WorkerReply>) => this.onWorkerReply(event.data);
      worker.onerror = (event) => {
        console.error("[ThumbnailStore] Worker error:", event.message || event);
        if (this.worker === worker) this.worker = null;
        worker.terminate();
        const pending = [...this.queue.values()];
        this.queue.clear();
        for (const p of pending) this.takeToPage(p);
      };
      this.worker = worker;
      return worker;
    } catch (e) {
      console.warn("[ThumbnailStore] Failed to create Worker, falling back to main thread:", e);
      this.workerUnavailable = true;
      return null;
    }
  }

  private takeToPage(p: Pending): void {
    clearTimeout(p.timer);
    void this.drawOnPage(p.imageData, p.maxSize, p.quality).then(p.resolve);
  }

  private onWorkerReply(reply: WorkerReply): void {
    if (reply?.type !== "result") return;
    const p = this.queue.get(reply.id);
    if (!p) return; // timed out and already drawn on the page
    this.queue.delete(reply.id);
    if (reply.error || !reply.thumbnailData) {
      this.takeToPage(p);
      return;
    }
    clearTimeout(p.timer);
    p.resolve(reply.thumbnailData);
  }

  private async drawOnPage(image: string, maxSize: number, quality: number): Promise<string> {
    const safe = getDisplaySafeImageUrlSync(image);
    const madeBlobUrl = safe !== image && safe.startsWith("blob:");
    try {
      let loaded;
      try {
        loaded = await loadImage(safe);
      } catch {
        console.warn("[ThumbnailStore] Image load failed");
        return image;
      } finally {
        if (madeBlobUrl) URL.revokeObjectURL(safe);
      }
      const { width, height } = fitWithin(loaded.width, loaded.height, maxSize);
      return drawJpeg(loaded, width, height, quality, { opaque: false, smoothing: "medium" }) ?? image;
    } catch (e) {
      console.error("[ThumbnailStore] Generate thumbnail failed:", e);
      return image;
    }
  }

  /** A JPEG data URL of the image fitted into maxSize; the input itself when drawing fails. */
  generateThumbnail(image: string, maxSize = THUMB.maxSize, quality = THUMB.quality): Promise<string> {
    const worker = this.startWorker();
    if (worker) {
      return new Promise<string>((resolve) => {
        const id = `thumb_${Date.now()}_${randomPart()}`;
        const p: Pending = { id, imageData: image, maxSize, quality, resolve, timer: undefined };
        this.queue.set(id, p);
        p.timer = setTimeout(() => {
          if (this.queue.delete(id)) this.takeToPage(p);
        }, WORKER_TIMEOUT_MS);
        try {
          worker.postMessage({ type: "generate", id, imageData: image, maxSize, quality });
        } catch (e) {
          console.warn("[ThumbnailStore] Worker post failed, drawing on the page:", e);
          if (this.queue.delete(id)) this.takeToPage(p);
        }
      });
    }
    if (typeof requestIdleCallback === "function") {
      return new Promise<string>((resolve) => {
        requestIdleCallback(() => {
          this.drawOnPage(image, maxSize, quality).then(resolve, () => resolve(image));
        });
      });
    }
    return this.drawOnPage(image, maxSize, quality);
  }

  // --- Metadata ---

  private async readMetadata(id: string): Promise<ThumbnailMetadata | null> {
    const inMemory = this.metadata.get(id);
    if (inMemory) return inMemory;
    if (!this.db) return null;
    try {
      const tx = this.db.transaction("metadata", "readonly");
      const found = (await request(tx.objectStore("metadata").get(id))) as ThumbnailMetadata | undefined;
      if (found) this.metadata.set(id, found);
      return found ?? null;
    } catch (e) {
      console.warn("[ThumbnailStore] Failed to read metadata:", e);
      return null;
    }
  }

  private newMetadata(id: string, originalSize: number, width: number, height: number): ThumbnailMetadata {
    return {
      id,
      originalSize,
      width,
      height,
      type: "image",
      hasThumbnail: false,
      hasPreview: false,
      availableSizes: [],
      createdAt: Date.now(),
    };
  }

  // --- Writers ---

  async storeWithThumbnails(id: string, dataUrl: string): Promise<void> {
    try {
      await this.init();
      if (typeof dataUrl !== "string" || !dataUrl.startsWith("data:image")) return;
      const originalSize = dataUrl.length * 2;
      const { width, height } = await imageSize(dataUrl);
      if (!(originalSize >= MIN_SOURCE_ESTIMATE || width > SCALE_THRESHOLD_PX || height > SCALE_THRESHOLD_PX)) return;

      const [thumbnail, preview] = await Promise.all([
        this.generateThumbnail(dataUrl, THUMB.maxSize, THUMB.quality),
        this.generateThumbnail(dataUrl, PREVIEW.maxSize, PREVIEW.quality),
      ]);
      const meta = { ...((await this.readMetadata(id)) ?? this.newMetadata(id, originalSize, width, height)) };
      Object.assign(meta, { originalSize, width, height, type: "image", hasThumbnail: true, hasPreview: true, createdAt: Date.now() });

      if (this.db) {
        const tx = this.db.transaction(["thumbnails", "previews", "metadata"], "readwrite");
        tx.objectStore("thumbnails").put({ id, data: thumbnail, size: thumbnail.length * 2 } satisfies ImageRow);
        tx.objectStore("previews").put({ id, data: preview, size: preview.length * 2 } satisfies ImageRow);
        tx.objectStore("metadata").put(meta);
        await transactionDone(tx);
      }
      this.thumbnails.set(id, thumbnail);
      this.previews.set(id, preview);
      this.metadata.set(id, meta);

      if (localCacheManager.isAvailable()) {
        void localCacheManager
          .saveThumbnail(id, preview, "preview")
          .catch((e: unknown) => console.warn("[ThumbnailStore] 预览图(720px)保存到本地失败:", e));
      }
      console.log(
        "[ThumbnailStore] Stored thumbnails for:",
        id,
        `${((thumbnail.length * 2) / 1024).toFixed(1)}KB`,
        `${((preview.length * 2) / 1024).toFixed(1)}KB`,
      );
    } catch (e) {
      console.error("[ThumbnailStore] Store failed:", e);
    }
  }

  async generateAndStoreStandardSizes(id: string, dataUrl: string): Promise<void> {
    try {
      await this.init();
      if (typeof dataUrl !== "string" || !dataUrl.startsWith("data:image")) return;
      const { width, height } = await imageSize(dataUrl);
      const sizes =
        width > SCALE_THRESHOLD_PX || height > SCALE_THRESHOLD_PX
          ? STANDARD_SIZES.filter((s) => s < width || s < height)
          : [];
      if (sizes.length === 0) return;
      const images = await Promise.all(sizes.map((s) => this.generateThumbnail(dataUrl, s, STANDARD_QUALITY[s] ?? 0.7)));
      if (!this.db) return;

      const meta = { ...((await this.readMetadata(id)) ?? this.newMetadata(id, dataUrl.length * 2, width, height)) };
      meta.availableSizes = [...sizes];
      const tx = this.db.transaction(["sizes", "metadata"], "readwrite");
      const now = Date.now();
      sizes.forEach((size, i) => {
        const data = images[i]!;
        tx.objectStore("sizes").put({ id, size, data, size_bytes: data.length * 2, createdAt: now } satisfies SizeRow);
      });
      tx.objectStore("metadata").put(meta);
      await transactionDone(tx);
      sizes.forEach((size, i) => this.standard.set(`${id}_${size}`, images[i]!));
      this.metadata.set(id, meta);
      console.log(`[ThumbnailStore] ✅ Stored ${sizes.length} standard sizes for ${id}:`, sizes);
    } catch (e) {
      console.error("[ThumbnailStore] Failed to generate standard sizes:", e);
    }
  }

  // --- Readers ---

  private async readImage(store: "thumbnails" | "previews", id: string, cache: Lru<string>): Promise<string | null> {
    const hit = cache.get(id);
    if (hit) return hit;
    try {
      await this.init();
      if (!this.db) return null;
      const tx = this.db.transaction(store, "readonly");
      const row = (await request(tx.objectStore(store).get(id))) as ImageRow | undefined;
      if (!row?.data) return null;
      cache.set(id, row.data);
      return row.data;
    } catch (e) {
      console.warn(`[ThumbnailStore] Failed to read ${store}:`, e);
      return null;
    }
  }

  getThumbnail(id: string): Promise<string | null> {
    return this.readImage("thumbnails", id, this.thumbnails);
  }

  getPreview(id: string): Promise<string | null> {
    return this.readImage("previews", id, this.previews);
  }

  async getBestMatchThumbnail(id: string, wanted: number): Promise<string | null> {
    const hit = this.standard.get(`${id}_${wanted}`);
    if (hit) return hit;
    try {
      await this.init();
      const meta = await this.readMetadata(id);
      const sizes = [...(meta?.availableSizes ?? [])].sort((a, b) => a - b);
      if (sizes.length === 0 || !this.db) return null;
      const fitting = sizes.filter((s) => s <= wanted);
      const chosen = fitting.length ? fitting[fitting.length - 1]! : sizes[0]!;
      const cached = this.standard.get(`${id}_${chosen}`);
      if (cached) return cached;
      const tx = this.db.transaction("sizes", "readonly");
      const row = (await request(tx.objectStore("sizes").get([id, chosen]))) as SizeRow | undefined;
      if (!row?.data) return null;
      this.standard.set(`${id}_${chosen}`, row.data);
      return row.data;
    } catch (e) {
      console.warn("[ThumbnailStore] Failed to read standard size:", e);
      return null;
    }
  }

  async getImageForZoom(id: string, zoom: number, fallback?: string | null): Promise<string | null> {
    if (zoom < 0.3) return (await this.getThumbnail(id)) ?? fallback ?? null;
    if (zoom < 0.8) return (await this.getPreview(id)) ?? fallback ?? null;
    return fallback ?? null;
  }

  hasThumbnail(id: string): boolean {
    return this.thumbnails.has(id) || this.metadata.get(id)?.hasThumbnail === true;
  }

  hasPreview(id: string): boolean {
    return this.previews.has(id) || this.metadata.get(id)?.hasPreview === true;
  }

  async preloadThumbnails(ids: readonly string[]): Promise<void> {
    await Promise.all(ids.filter((id) => !this.thumbnails.has(id)).map((id) => this.getThumbnail(id)));
  }

  // --- Removal ---

  async delete(id: string): Promise<void> {
    this.thumbnails.delete(id);
    this.previews.delete(id);
    this.metadata.delete(id);
    try {
      await this.init();
      if (!this.db) return;
      const tx = this.db.transaction(["thumbnails", "previews", "metadata"], "readwrite");
      for (const store of ["thumbnails", "previews", "metadata"]) tx.objectStore(store).delete(id);
      await transactionDone(tx);
    } catch (e) {
      console.error("[ThumbnailStore] Delete failed:", e);
    }
  }

  async clear(): Promise<void> {
    this.thumbnails.clear();
    this.previews.clear();
    this.metadata.clear();
    try {
      await this.init();
      if (this.db) {
        const tx = this.db.transaction(["thumbnails", "previews", "metadata"], "readwrite");
        for (const store of ["thumbnails", "previews", "metadata"]) tx.objectStore(store).clear();
        await transactionDone(tx);
      }
      console.log("[ThumbnailStore] All data cleared");
    } catch (e) {
      console.error("[ThumbnailStore] Clear failed:", e);
    }
  }

  clearMemoryCache(): void {
    console.log("[ThumbnailStore] Clearing memory cache");
    this.thumbnails.clear();
    this.previews.clear();
    this.standard.clear();
    this.metadata.clear();
  }

  getStats(): { thumbnails: number; previews: number; metadata: number } {
    return { thumbnails: this.thumbnails.size, previews: this.previews.size, metadata: this.metadata.size };
  }
}

export type { ThumbnailStore };
export const thumbnailStore = new ThumbnailStore();

// Large images saved while a cache directory is in use get their thumbnails (and the preview in
// the folder); the file itself reaches the folder with the asset store's own save.
function thumbnailSavedImage(id: string, record: AssetRecord): void {
  if (!localCacheManager.followsSaveOf(id)) return;
  if (!record.mimeType.startsWith("image/") || record.blob.size <= MIN_SOURCE_ESTIMATE) return;
  if (record.cacheSubdir === "local" || id.startsWith("local_")) return;
  void blobToDataUrl(record.blob)
    .then((dataUrl) => thumbnailStore.storeWithThumbnails(id, dataUrl))
    .catch((e: unknown) => console.error("[LocalCacheManager] ❌ Auto-save asset failed:", e));
}

assetStore.addListener(thumbnailSavedImage);
