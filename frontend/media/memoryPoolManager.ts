// Watches the script heap against absolute thresholds, announces warnings as window events,
// and keeps a small pool of reusable 1 MiB buffers for streaming files.
import { callGcHook, readHeap } from "./heap";
import { getSystemMemoryInfo, type SystemMemoryInfo } from "./largeData";

const MB = 1024 * 1024;
const WARNING_LOG_COOLDOWN_MS = 60_000;

export interface MemoryPoolConfig {
  bufferSize: number;
  maxBuffers: number;
  monitorInterval: number;
  /** Used heap in MB above which "memoryWarning" is sent. */
  warningThreshold: number;
  /** Used heap in MB above which the pool cleans up by itself. */
  cleanupThreshold: number;
  autoCleanupEnabled: boolean;
}

export interface MemoryPoolStats {
  buffersCreated: number;
  buffersReused: number;
  cleanupCount: number;
  lastCleanupTime: number | null;
}

const mb = (bytes: number): string => `${(bytes / MB).toFixed(2)} MB`;

class MemoryPoolManager {
  readonly config: MemoryPoolConfig = {
    bufferSize: MB,
    maxBuffers: 10,
    monitorInterval: 5_000,
    warningThreshold: 4_096,
    cleanupThreshold: 3_072,
    autoCleanupEnabled: true,
  };
  private readonly stats: MemoryPoolStats = { buffersCreated: 0, buffersReused: 0, cleanupCount: 0, lastCleanupTime: null };
  private pool: ArrayBuffer[] = [];
  private timer: ReturnType<typeof setInterval> | null = null;
  private lastWarningLog = -Infinity;

  startMonitoring(): void {
    if (this.timer !== null) {
      console.warn("[MemoryPoolManager] Monitoring already started");
      return;
    }
    this.timer = setInterval(() => this.check(), this.config.monitorInterval);
    console.log("[MemoryPoolManager] Memory monitoring started");
  }

  stopMonitoring(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
    console.log("[MemoryPoolManager] Memory monitoring stopped");
  }

  /** One check of the heap against the thresholds; without heap counters it does nothing. */
  check(): void {
    const heap = readHeap();
    if (!heap) return;
    const used = heap.used / MB;
    const limit = heap.limit / MB;
    if (used > this.config.warningThreshold) {
      const now = Date.now();
      if (now - this.lastWarningLog >= WARNING_LOG_COOLDOWN_MS) {
        this.lastWarningLog = now;
        console.warn(`[MemoryPoolManager] Memory warning: ${used.toFixed(2)}MB / ${limit.toFixed(2)}MB`);
      }
      window.dispatchEvent(new CustomEvent("memoryWarning", { detail: { usedMemoryMB: used, limitMemoryMB: limit } }));
    }
    if (this.config.autoCleanupEnabled && used > this.config.cleanupThreshold) {
      console.log("[MemoryPoolManager] Auto cleanup triggered");
      this.cleanup();
    }
  }

  acquireBuffer(): ArrayBuffer {
    const reused = this.pool.pop();
    if (reused) {
      this.stats.buffersReused++;
      return reused;
    }
    this.stats.buffersCreated++;
    return new ArrayBuffer(this.config.bufferSize);
  }

  /** Takes a buffer back; one of another size (or detached by a transfer) is not pooled. */
  releaseBuffer(buffer: ArrayBuffer): void {
    if (buffer.byteLength !== this.config.bufferSize || this.pool.includes(buffer)) return;
    if (this.pool.length < this.config.maxBuffers) this.pool.push(buffer);
  }

  /** Reads the file in buffer-size slices, awaiting onChunk for each with the share read so far. */
  async readFileAsStream(file: Blob, onChunk: (bytes: Uint8Array, progress: number) => void | Promise<void>): Promise<void> {
    const size = this.config.bufferSize;
    for (let start = 0; start < file.size; start += size) {
      const end = Math.min(start + size, file.size);
      const bytes = new Uint8Array(await file.slice(start, end).arrayBuffer());
      await onChunk(bytes, Math.min(end / file.size, 1));
    }
  }

  /** Posts the file as a multipart form of buffer-size parts "chunk_<i>"; answers the response. */
  async uploadFileAsStream(file: Blob, url: string, onProgress?: (progress: number) => void): Promise<Response> {
    const size = this.config.bufferSize;
    const total = Math.ceil(file.size / size);
    const form = new FormData();
    for (let i = 0; i < total; i++) {
      form.append(`chunk_${i}`, file.slice(i * size, Math.min((i + 1) * size, file.size)));
      if ((i + 1) % 5 === 0 || i === total - 1) onProgress?.((i + 1) / total);
    }
    const response = await fetch(url, { method: "POST", body: form });
    onProgress?.(1);
    return response;
  }

  cleanup(): void {
    this.pool = [];
    callGcHook();
    this.stats.cleanupCount++;
    this.stats.lastCleanupTime = Date.now();
    console.log("[MemoryPoolManager] Cleanup completed");
    window.dispatchEvent(new CustomEvent("memoryCleanup", { detail: { stats: this.getStats() } }));
  }

  getStats(): MemoryPoolStats {
    return { ...this.stats };
  }

  getMemoryUsage(): { usedJSHeapSize: string; jsHeapSizeLimit: string; usagePercent: string } | null {
    const heap = readHeap();
    if (!heap) return null;
    return { usedJSHeapSize: mb(heap.used), jsHeapSizeLimit: mb(heap.limit), usagePercent: `${((heap.used / heap.limit) * 100).toFixed(2)}%` };
  }

  getPoolStatus(): { poolSize: number; maxBuffers: number; bufferSize: string; totalPoolMemory: string } {
    return {
      poolSize: this.pool.length,
      maxBuffers: this.config.maxBuffers,
      bufferSize: mb(this.config.bufferSize),
      totalPoolMemory: mb(this.pool.length * this.config.bufferSize),
    };
  }

  setAutoCleanup(enabled: boolean): void {
    this.config.autoCleanupEnabled = enabled;
    console.log("[MemoryPoolManager] Auto cleanup:", enabled);
  }

  setCleanupThreshold(thresholdMB: number): void {
    this.config.cleanupThreshold = thresholdMB;
    console.log("[MemoryPoolManager] Cleanup threshold:", `${thresholdMB}MB`);
  }
}

export type { MemoryPoolManager };
export const memoryPoolManager = new MemoryPoolManager();

/**
 * The pool's monitoring as the start-up manager drives it. A webview without heap counters
 * (WebKit has none) cannot be watched; the backend's figure for the machine's memory is logged
 * instead, so the log says why no warning will ever come.
 */
export function createMemoryPoolMonitoring(
  manager: Pick<MemoryPoolManager, "startMonitoring" | "stopMonitoring"> = memoryPoolManager,
  systemMemory: () => Promise<SystemMemoryInfo> = getSystemMemoryInfo,
) {
  return {
    start(): void {
      manager.startMonitoring();
      if (readHeap()) return;
      systemMemory().then(
        (info) => console.log(`[MemoryPoolManager] No heap counters in this webview; system memory: ${info.total_memory_gb} GB (${info.platform})`),
        (e: unknown) => console.warn("[MemoryPoolManager] System memory unavailable:", e),
      );
    },
    stop(): void {
      manager.stopMonitoring();
    },
  };
}

export const memoryPoolMonitoring = createMemoryPoolMonitoring();
