// Copies the result media of finished history items into the asset store in the background:
// a few items per pass, highest priority first, in idle time where the page offers it, with a
// bounded number of attempts per item. Nothing is reported to the callers; failures are logged.
import { assetStore, type AssetRecord } from "./assetStore";

export type AssetMediaType = "image" | "video" | "audio";

export interface AssetCacheItem {
  /** The asset id the file is stored under. */
  id: string;
  url: string;
  type: AssetMediaType;
  /** 0 to 100, higher first. */
  priority: number;
  /** When it was queued, in ms. */
  timestamp: number;
  /** Failed attempts so far. */
  retries: number;
}

export interface AssetCacheSettings {
  batchSize: number;
  maxRetries: number;
  /** Deadline of the idle callback that starts a pass, in ms. */
  itemTimeout: number;
  /** Time one pass may spend before it yields, in ms. */
  maxProcessTime: number;
}

/** What the queue needs of the asset store. */
export interface AssetCacheStore {
  getAssetRecord(id: string): Promise<Pick<AssetRecord, "remoteUrl"> | null>;
  /** Downloads the URL and stores it under the id; false when that failed. */
  saveAsset(id: string, url: string): Promise<boolean>;
}

export interface AssetCacheEntry {
  id: string;
  url: string;
  type?: AssetMediaType;
  priority?: number;
}

const DEFAULT_SETTINGS: AssetCacheSettings = { batchSize: 5, maxRetries: 3, itemTimeout: 30_000, maxProcessTime: 5_000 };

const clampPriority = (p: number): number => Math.min(100, Math.max(0, Math.round(p)));

type Pending = { kind: "idle"; handle: number } | { kind: "timer"; handle: ReturnType<typeof setTimeout> };

export class AssetCacheQueue {
  readonly settings: AssetCacheSettings;
  private readonly items = new Map<string, AssetCacheItem>();
  private processing = false;
  private pending: Pending | null = null;

  constructor(settings: Partial<AssetCacheSettings> = {}, private readonly store: AssetCacheStore = assetStore) {
    this.settings = { ...DEFAULT_SETTINGS, ...settings };
  }

  enqueue(id: string, url: string, type: AssetMediaType = "image", priority = 50): void {
    const queued = this.items.get(id);
    if (queued) {
      // The first URL stays: a second request for the id only makes it more urgent.
      if (priority > queued.priority) queued.priority = clampPriority(priority);
      return;
    }
    this.items.set(id, { id, url, type, priority: clampPriority(priority), timestamp: Date.now(), retries: 0 });
    this.schedule();
  }

  enqueueBatch(entries: readonly AssetCacheEntry[]): void {
    for (const e of entries) this.enqueue(e.id, e.url, e.type || "image", e.priority || 50);
  }

  /** The queued items in insertion order (copies). */
  snapshot(): AssetCacheItem[] {
    return [...this.items.values()].map((item) => ({ ...item }));
  }

  get size(): number {
    return this.items.size;
  }

  private schedule(): void {
    if (this.processing || this.pending || this.items.size === 0) return;
    const run = (): void => {
      this.pending = null;
      void this.pass();
    };
    if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
      this.pending = { kind: "idle", handle: window.requestIdleCallback(run, { timeout: this.settings.itemTimeout }) };
    } else {
      this.pending = { kind: "timer", handle: setTimeout(run, 0) };
    }
  }

  /** The batch of highest priority; ties keep their insertion order (the sort is stable). */
  private nextBatch(): AssetCacheItem[] {
    return [...this.items.values()].sort((a, b) => b.priority - a.priority).slice(0, this.settings.batchSize);
  }

  private async pass(): Promise<void> {
    if (this.processing) return;
    this.processing = true;
    const started = Date.now();
    try {
      for (const item of this.nextBatch()) {
        if (Date.now() - started > this.settings.maxProcessTime) break;
        await this.process(item);
      }
    } catch (e) {
      console.error("[AssetCacheQueue] 处理队列出错:", e);
    } finally {
      this.processing = false;
      this.schedule();
    }
  }

  private async process(item: AssetCacheItem): Promise<void> {
    try {
      const existing = await this.store.getAssetRecord(item.id);
      if (existing && existing.remoteUrl === item.url) {
        this.items.delete(item.id);
        return;
      }
      if (await this.store.saveAsset(item.id, item.url)) {
        console.log("[AssetCacheQueue] 已缓存:", item.id);
        this.items.delete(item.id);
        return;
      }
      if (item.retries < this.settings.maxRetries) {
        item.retries += 1;
        console.warn(`[AssetCacheQueue] 缓存失败，稍后重试 (${item.retries}/${this.settings.maxRetries}):`, item.id);
        return;
      }
      console.warn("[AssetCacheQueue] 缓存失败，已放弃:", item.id);
    } catch (e) {
      console.error("[AssetCacheQueue] 缓存出错，已放弃:", item.id, e);
    }
    this.items.delete(item.id);
  }
}

/** The application's one queue: at most three attempts per item. */
export const assetCacheQueue = new AssetCacheQueue({ batchSize: 5, maxRetries: 2, itemTimeout: 30_000, maxProcessTime: 5_000 });
