// The two coordinating managers the frame starts a few seconds after start-up.

export interface MemoryMonitor {
  start(): void;
  stop(): void;
}

function once(tag: string) {
  let done = false;
  return () => {
    if (done) {
      console.log(`[${tag}] Already initialized`);
      return false;
    }
    done = true;
    return true;
  };
}

export function createPerformanceOptimizationManager(target: Window = window) {
  const first = once("PerformanceOptimizationManager");
  const settings = { enableAssetOptimization: true, enableRenderOptimization: true };
  return {
    settings,
    initializePerformanceOptimization(): void {
      if (!first()) return;
      target.addEventListener("assetDownloadStart", (e) => console.log("[PerformanceOptimizationManager] Asset download start:", (e as CustomEvent).detail));
      target.addEventListener("allAssetsDownloadComplete", (e) => console.log("[PerformanceOptimizationManager] All assets downloaded:", (e as CustomEvent).detail));
    },
  };
}

export function createFinalOptimizationManager(target: Window = window, now: () => number = Date.now) {
  const first = once("FinalOptimizationManager");
  const settings = { enableMemoryOptimization: true, enableFeedbackLogging: true, enableMemoryMonitoring: true };
  let lastWarning = -Infinity;
  return {
    settings,
    /** `monitor` is the memory pool monitoring; without one only the event logging runs. */
    initializeFinalOptimization(monitor?: MemoryMonitor): void {
      if (!first()) return;
      if (monitor) monitor.start();
      else console.warn("[FinalOptimizationManager] No memory monitor given; memory monitoring is off");
      target.addEventListener("memoryWarning", (e) => {
        const t = now();
        if (t - lastWarning < 60_000) return;
        lastWarning = t;
        console.warn("[FinalOptimizationManager] Memory warning:", (e as CustomEvent).detail);
      });
      target.addEventListener("memoryCleanup", (e) => console.log("[FinalOptimizationManager] Memory cleanup:", (e as CustomEvent).detail));
      target.addEventListener("beforeunload", () => monitor?.stop());
    },
  };
}

export const performanceOptimizationManager = createPerformanceOptimizationManager(typeof window === "undefined" ? (undefined as unknown as Window) : window);
export const finalOptimizationManager = createFinalOptimizationManager(typeof window === "undefined" ? (undefined as unknown as Window) : window);
