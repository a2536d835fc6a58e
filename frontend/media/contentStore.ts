// Large media texts (mostly data URLs) kept outside the node list: nodes hold
// "content_ref:<id>", the texts live in IndexedDB, in two memory tiers and, for the largest,
// in the backend's cache, which outlives a reload of the page. Nothing here throws.
import { errorText, invoke, isDesktop } from "../shell";
import { blobToDataUrl } from "./blobs";
import { ConnectedStore, hasIndexedDb, openWithin, openWithTimeout, request, transactionDone } from "./idb";
import { byPlatform } from "./platform";
import { thumbnailStore } from "./thumbnailStore";

export type ContentType = "image" | "video" | "audio" | "unknown";

export interface ContentRecord {
  id: string;
  content: string;
  type: ContentType;
  size: number;
  createdAt: number;
}

export const CONTENT_DB_NAME = "corvalendix_content_store";
export const CONTENT_STORE_NAME = "contents";
export const CONTENT_REF_PREFIX = "content_ref:";
const INIT_TIMEOUT_MS = 5_000;
const WORTH_STORING = 51_200;
const THUMBNAIL_THRESHOLD = 102_400;
const MIRROR_THRESHOLD = 512_000;
const MiB = 1024 * 1024;

export const SMALL_TIER_BUDGET = byPlatform({ windows: 50 * MiB, mac: 80 * MiB, other: 30 * MiB });
export const SMALL_TIER_ENTRIES = byPlatform({ windows: 80, mac: 150, other: 50 });
export const LARGE_TIER_ENTRIES = byPlatform({ windows: 48, mac: 96, other: 96 });

const IMAGE_ENDINGS = [".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp"];
const VIDEO_ENDINGS = [".mp4", ".webm", ".ogg", ".mov"];
const AUDIO_ENDINGS = [".mp3", ".wav", ".ogg", ".m4a", ".aac"];

export function estimateSize(text: string): number {
  return text.length * 2;
}

export function detectType(text: string): ContentType {
  if (text.startsWith("data:image")) return "image";
  if (text.startsWith("data:video")) return "video";
  if (text.startsWith("data:audio")) return "audio";
  const lower = text.toLowerCase();
  if (IMAGE_ENDINGS.some((e) => lower.endsWith(e))) return "image";
  if (VIDEO_ENDINGS.some((e) => lower.endsWith(e))) return "video";
  if (AUDIO_ENDINGS.some((e) => lower.endsWith(e))) return "audio";
  return "unknown";
}

export function isContentRef(value: unknown): value is `content_ref:${string}` {
  return typeof value === "string" && value.startsWith(CONTENT_REF_PREFIX);
}

export function extractId(ref: string): string {
  return ref.replace(CONTENT_REF_PREFIX, "");
}

export function createRef(id: string): string {
  return CONTENT_REF_PREFIX + id;
}

export function shouldStore(text: unknown): boolean {
  return typeof text === "string" && text.startsWith("data:") && estimateSize(text) > WORTH_STORING;
}

export function generateId(): string {
  return `content_${Date.now()}_${Math.random().toString(36).substr(2, 9)}`;
}

class ContentStore extends ConnectedStore {
  // Map order is recency order: the first key is the least recently used.
  private readonly small = new Map<string, { content: string; bytes: number }>();
  private smallBytes = 0;
  private readonly large = new Map<string, string>();
  private readonly inFlight = new Map<string, Promise<string | null>>();

  init(): Promise<void> {
    if (this.failed) {
      console.warn("[ContentStore] IndexedDB init previously failed, running in degraded mode");
      return Promise.resolve();
    }
    if (this.db) {
      if (this.db.objectStoreNames.contains(CONTENT_STORE_NAME)) return Promise.resolve();
      console.warn("[ContentStore] Object store not found, reinitializing...");
      this.db.close();
      this.db = null;
    }
    if (this.opening) return this.opening;
    if (!hasIndexedDb()) {
      console.warn("[ContentStore] IndexedDB not available");
      return Promise.resolve();
    }
    return this.connection.adopt(openWithin(this.open(), INIT_TIMEOUT_MS), "[ContentStore] IndexedDB init failed:");
  }

  // The database is opened at whatever version it has; one that lost its store is upgraded.
  private async open(): Promise<IDBDatabase> {
    const createStore = (db: IDBDatabase): void => {
      if (db.objectStoreNames.contains(CONTENT_STORE_NAME)) return;
      const store = db.createObjectStore(CONTENT_STORE_NAME, { keyPath: "id" });
      store.createIndex("type", "type", { unique: false });
      store.createIndex("createdAt", "createdAt", { unique: false });
    };
    const probe = await openWithTimeout(CONTENT_DB_NAME, undefined, createStore, INIT_TIMEOUT_MS);
    const hasStore = probe.objectStoreNames.contains(CONTENT_STORE_NAME);
    const version = probe.version;
    probe.close();
    if (!hasStore) console.log("[ContentStore] Object store missing, upgrading database...");
    return openWithTimeout(CONTENT_DB_NAME, hasStore ? version : version + 1, createStore, INIT_TIMEOUT_MS);
  }

  // --- Memory tiers ---

  private remember(id: string, content: string): void {
    const bytes = estimateSize(content);
    if (bytes > SMALL_TIER_BUDGET / 2) {
      if (this.large.has(id)) {
        this.large.delete(id);
        this.large.set(id, content);
        return;
      }
      while (this.large.size >= LARGE_TIER_ENTRIES) this.large.delete(this.large.keys().next().value as string);
      this.large.set(id, content);
      return;
    }
    const present = this.small.get(id);
    if (present) {
      this.small.delete(id);
      this.small.set(id, present);
      return;
    }
    while (this.small.size > 0 && (this.smallBytes + bytes > SMALL_TIER_BUDGET || this.small.size >= SMALL_TIER_ENTRIES)) {
      const oldest = this.small.keys().next().value as string;
      this.smallBytes -= this.small.get(oldest)!.bytes;
      this.small.delete(oldest);
    }
    this.small.set(id, { content, bytes });
    this.smallBytes += bytes;
  }

  private forget(id: string): void {
    const entry = this.small.get(id);
    if (entry) {
      this.smallBytes -= entry.bytes;
      this.small.delete(id);
    }
    this.large.delete(id);
  }

  getFromCacheSync(id: string): string | null {
    const entry = this.small.get(id);
    if (entry) {
      this.small.delete(id);
      this.small.set(id, entry);
      return entry.content;
    }
    const big = this.large.get(id);
    if (big !== undefined) {
      this.large.delete(id);
      this.large.set(id, big);
      return big;
    }
    return null;
  }

  clearMemoryCache(): void {
    this.small.clear();
    this.large.clear();
    this.smallBytes = 0;
    console.log("[ContentStore] Memory cache cleared");
  }

  // --- Operations ---

  async store(content: string): Promise<string> {
    await this.init();
    const id = generateId();
    const size = estimateSize(content);
    const type = detectType(content);

    if (type === "image" && size > THUMBNAIL_THRESHOLD) {
      thumbnailStore.storeWithThumbnails(id, content).catch((e: unknown) => {
        console.error("[ContentStore] Failed to generate thumbnails:", e);
      });
    }
    if (!this.db || !this.db.objectStoreNames.contains(CONTENT_STORE_NAME)) {
      console.warn("[ContentStore] IndexedDB not available, using memory cache only");
      this.remember(id, content);
      return id;
    }
    console.log("[ContentStore] Storing content:", id, content.length, type);
    try {
      const tx = this.db.transaction(CONTENT_STORE_NAME, "readwrite");
      tx.objectStore(CONTENT_STORE_NAME).put({ id, content, type, size, createdAt: Date.now() } satisfies ContentRecord);
      await transactionDone(tx);
      console.log("[ContentStore] Content stored successfully:", id);
      this.remember(id, content);
      if (size > MIRROR_THRESHOLD && isDesktop()) {
        invoke("kelv_cache_set", { id, value: content }).catch((e: unknown) => {
          console.warn("[ContentStore] Kelv cache set failed:", errorText(e));
        });
      }
    } catch (e) {
      console.error("[ContentStore] Failed to store content:", e);
      this.remember(id, content);
    }
    return id;
  }

  /** A content reference for a media URL, or the input when it is not (and does not become) a data URL. */
  async storeImageUrlAsRef(url: string): Promise<string> {
    if (isContentRef(url)) return url;
    let value = url;
    try {
      if (url.startsWith("blob:") || url.startsWith("http://") || url.startsWith("https://")) {
        const res = await fetch(url);
        if (!res.ok) throw new Error(`HTTP ${res.status}: ${res.statusText}`);
        value = await blobToDataUrl(await res.blob());
        if (url.startsWith("blob:")) URL.revokeObjectURL(url);
      }
    } catch (e) {
      console.warn("[ContentStore] Could not read URL as data URL:", url.slice(0, 80), e);
      return url;
    }
    if (!value.startsWith("data:")) return url;
    return createRef(await this.store(value));
  }

  async get(id: string): Promise<string | null> {
    const memory = this.getFromCacheSync(id);
    if (memory !== null) return memory;
    const running = this.inFlight.get(id);
    if (running) return running;
    const lookup = this.lookup(id).finally(() => this.inFlight.delete(id));
    this.inFlight.set(id, lookup);
    return lookup;
  }

  private async lookup(id: string): Promise<string | null> {
    try {
      if (isDesktop()) {
        try {
          const mirrored = await invoke<string | null>("kelv_cache_get", { id });
          if (typeof mirrored === "string" && mirrored) {
            this.remember(id, mirrored);
            return mirrored;
          }
        } catch (e) {
          console.debug("[ContentStore] Kelv cache get failed:", errorText(e));
        }
      }
      const memory = this.getFromCacheSync(id);
      if (memory !== null) return memory;
      await this.init();
      if (!this.db || !this.db.objectStoreNames.contains(CONTENT_STORE_NAME)) return null;
      const tx = this.db.transaction(CONTENT_STORE_NAME, "readonly");
      const record = (await request(tx.objectStore(CONTENT_STORE_NAME).get(id))) as ContentRecord | undefined;
      if (!record) return null;
      this.remember(id, record.content);
      return record.content;
    } catch (e) {
      console.error("[ContentStore] Failed to get content:", e);
      return null;
    }
  }

  async getForZoom(id: string, zoom: number): Promise<string | null> {
    if (zoom < 0.8) {
      const small = await thumbnailStore.getImageForZoom(id, zoom, null);
      if (small) return small;
    }
    return this.get(id);
  }

  async delete(id: string): Promise<void> {
    if (isDesktop()) {
      await invoke("kelv_cache_remove", { id }).catch((e: unknown) => console.debug("[ContentStore] Kelv cache remove failed:", errorText(e)));
    }
    this.forget(id);
    try {
      await this.init();
      if (!this.db || !this.db.objectStoreNames.contains(CONTENT_STORE_NAME)) return;
      const tx = this.db.transaction(CONTENT_STORE_NAME, "readwrite");
      tx.objectStore(CONTENT_STORE_NAME).delete(id);
      await transactionDone(tx);
    } catch (e) {
      console.error("[ContentStore] Delete failed:", e);
    }
  }

  /** Empties memory, the database and the backend mirror, so cleared contents cannot come back. */
  async clear(): Promise<void> {
    this.small.clear();
    this.large.clear();
    this.smallBytes = 0;
    if (isDesktop()) {
      await invoke("kelv_cache_clear").catch((e: unknown) => console.warn("[ContentStore] Kelv cache clear failed:", errorText(e)));
    }
    try {
      await this.init();
      if (!this.db || !this.db.objectStoreNames.contains(CONTENT_STORE_NAME)) {
        console.warn("[ContentStore] Object store not found, skipping clear");
        return;
      }
      const tx = this.db.transaction(CONTENT_STORE_NAME, "readwrite");
      tx.objectStore(CONTENT_STORE_NAME).clear();
      await transactionDone(tx);
      console.log("[ContentStore] All contents cleared");
    } catch (e) {
      console.error("[ContentStore] Failed to clear, object store may not exist:", e);
    }
  }

  async getStats(): Promise<{ count: number; totalSize: number; memoryCacheSize: number }> {
    try {
      await this.init();
      if (!this.db || !this.db.objectStoreNames.contains(CONTENT_STORE_NAME)) {
        return { count: 0, totalSize: 0, memoryCacheSize: this.smallBytes };
      }
      const tx = this.db.transaction(CONTENT_STORE_NAME, "readonly");
      let count = 0;
      let totalSize = 0;
      const cursor = tx.objectStore(CONTENT_STORE_NAME).openCursor();
      cursor.onsuccess = () => {
        const c = cursor.result;
        if (!c) return;
        count++;
        totalSize += (c.value as ContentRecord).size || 0;
        c.continue();
      };
      await transactionDone(tx);
      return { count, totalSize, memoryCacheSize: this.smallBytes };
    } catch (e) {
      console.error("[ContentStore] Failed to get stats:", e);
      return { count: 0, totalSize: 0, memoryCacheSize: 0 };
    }
  }

  isContentRef = isContentRef;
  extractId = extractId;
  createRef = createRef;
  shouldStore = shouldStore;
  detectType = detectType;
  estimateSize = estimateSize;
  generateId = generateId;
}

export type { ContentStore };
export const contentStore = new ContentStore();
