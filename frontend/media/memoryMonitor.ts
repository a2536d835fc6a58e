// Watches the script heap as a share of its limit: empties the media memory caches as it
// fills, asks for garbage collection where the webview allows it, and tells the save paths
// whether saving is safe. Clean-ups only empty memory caches, never stored data.
import { assetStore } from "./assetStore";
import { contentStore } from "./contentStore";
import { callGcHook, readHeap } from "./heap";
import { memoryPoolManager } from "./memoryPoolManager";
import { cleanupNode, cleanupNodes, type CleanableNode } from "./nodeCleanup";
import { byPlatform } from "./platform";
import { thumbnailStore } from "./thumbnailStore";

const MB = 1024 * 1024;
const GC_SPACING_MS = 30_000;

export interface MemoryMonitorSettings {
  checkInterval: number;
  gcThreshold: number;
  cleanupThreshold: number;
  emergencyThreshold: number;
  historyKeep: number;
}

export function memoryMonitorSettings(): MemoryMonitorSettings {
  return byPlatform<MemoryMonitorSettings>({
    windows: { checkInterval: 30_000, gcThreshold: 0.55, cleanupThreshold: 0.65, emergencyThreshold: 0.75, historyKeep: 300 },
    mac: { checkInterval: 60_000, gcThreshold: 0.75, cleanupThreshold: 0.8, emergencyThreshold: 0.9, historyKeep: 300 },
    other: { checkInterval: 60_000, gcThreshold: 0.7, cleanupThreshold: 0.75, emergencyThreshold: 0.85, historyKeep: 100 },
  });
}

export interface MemoryUsage {
  used: number;
  total: number;
  ratio: number;
  formatted: string;
}

export interface SafeSaveAnswer {
  canSave: boolean;
  reason?: string;
  suggestion?: string;
}

export interface FullCleanupResult {
  nodeResourcesCleaned: number;
  historyItemsRemoved: number;
  cachesCleared: boolean;
}

/** Empties the media memory caches; a failing step is logged and the others still run. */
export function clearMediaMemoryCaches(tag: string, withPool = true): void {
  const steps: Array<[string, () => void]> = [
    ["thumbnail store", () => thumbnailStore.clearMemoryCache()],
    ["content store", () => contentStore.clearMemoryCache()],
    ["asset store URL index", () => assetStore.clearBlobUrlCache()],
  ];
  if (withPool) steps.push(["buffer pool", () => memoryPoolManager.cleanup()]);
  for (const [what, step] of steps) {
    try {
      step();
    } catch (e) {
      console.warn(`${tag} clearing the ${what} failed:`, e);
    }
  }
}

class MemoryMonitor {
  readonly settings = memoryMonitorSettings();
  private timer: ReturnType<typeof setInterval> | null = null;
  private lastGc = -Infinity;

  start(): void {
    if (this.timer !== null) return;
    this.checkMemory();
    this.timer = setInterval(() => this.checkMemory(), this.settings.checkInterval);
  }

  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }

  private requestGc(force: boolean): void {
    const now = Date.now();
    if (!force && now - this.lastGc < GC_SPACING_MS) return;
    if (callGcHook()) this.lastGc = now;
  }

  checkMemory(): void {
    try {
      const usage = this.getMemoryUsage();
      if (!usage) return;
      const s = this.settings;
      if (usage.ratio >= s.emergencyThreshold) {
        console.warn("[MemoryMonitor] Emergency cleanup:", usage.formatted);
        this.emergencyCleanup();
      } else if (usage.ratio >= s.cleanupThreshold) {
        console.log("[MemoryMonitor] Cleanup:", usage.formatted);
        this.cleanup();
        this.requestGc(true);
      } else if (usage.ratio >= s.gcThreshold) {
        this.requestGc(false);
      }
    } catch (e) {
      console.warn("[MemoryMonitor] Check failed:", e);
    }
  }

  getMemoryUsage(): MemoryUsage | null {
    const heap = readHeap();
    if (!heap) return null;
    const ratio = heap.used / heap.limit;
    return {
      used: heap.used,
      total: heap.limit,
      ratio,
      formatted: `${(heap.used / MB).toFixed(1)}MB / ${(heap.limit / MB).toFixed(1)}MB (${(ratio * 100).toFixed(1)}%)`,
    };
  }

  canSafeSave(expectedExtraBytes = 0): SafeSaveAnswer {
    const usage = this.getMemoryUsage();
    if (!usage) return { canSave: true };
    const s = this.settings;
    const percent = (usage.ratio * 100).toFixed(1);
    if (usage.ratio >= s.emergencyThreshold) {
      return { canSave: false, reason: `当前内存使用率过高 (${percent}%)`, suggestion: "建议先关闭其他标签页或重启浏览器后再保存" };
    }
    if (expectedExtraBytes > 0 && (usage.used + expectedExtraBytes) / usage.total >= s.emergencyThreshold) {
      return {
        canSave: false,
        reason: `保存操作预计需要 ${(expectedExtraBytes / MB).toFixed(1)}MB，可能导致内存不足`,
        suggestion: "建议减少节点数量、删除大型视频节点、或使用性能更好的设备",
      };
    }
    if (usage.ratio >= s.cleanupThreshold) {
      return { canSave: true, reason: `当前内存使用率较高 (${percent}%)`, suggestion: "保存过程中如遇到问题，建议先清理缓存或关闭其他标签页" };
    }
    return { canSave: true };
  }

  cleanup(): void {
    clearMediaMemoryCaches("[MemoryMonitor]");
  }

  manualCleanup(): void {
    this.cleanup();
  }

  emergencyCleanup(): void {
    this.cleanup();
    this.requestGc(true);
  }

  async cleanupBeforeSave(): Promise<void> {
    this.cleanup();
    await new Promise((r) => setTimeout(r, 100));
  }

  cleanupNodeResources(nodes: readonly CleanableNode[], oneByOne = false): number {
    if (oneByOne) nodes.forEach((n) => cleanupNode(n));
    else cleanupNodes(nodes);
    return nodes.length;
  }

  /** The first `keep` items of the newest-first history list: the newest. */
  cleanupHistory<T>(history: readonly T[], keep: number = this.settings.historyKeep): T[] {
    return history.length > keep ? history.slice(0, keep) : (history as T[]);
  }

  /** Releases the nodes' URLs and empties the caches; the history is only counted, never changed. */
  fullCleanup(nodes?: readonly CleanableNode[] | null, history?: readonly unknown[] | null): FullCleanupResult {
    const result: FullCleanupResult = { nodeResourcesCleaned: 0, historyItemsRemoved: 0, cachesCleared: false };
    try {
      if (nodes?.length) result.nodeResourcesCleaned = this.cleanupNodeResources(nodes);
      if (history && history.length > this.settings.historyKeep) result.historyItemsRemoved = history.length - this.settings.historyKeep;
      thumbnailStore.clearMemoryCache();
      contentStore.clearMemoryCache();
      assetStore.clearBlobUrlCache();
      this.requestGc(true);
      result.cachesCleared = true;
    } catch (e) {
      console.warn("[MemoryMonitor] Full cleanup failed:", e);
    }
    return result;
  }

  forceGC(): void {
    this.requestGc(true);
  }
}

export type { MemoryMonitor };
export const memoryMonitor = new MemoryMonitor();
