// The webview's non-standard script heap counters and garbage-collection hook. Without the
// counters every memory check does nothing; the hook exists only in diagnostic builds.

export interface HeapReading {
  used: number;
  limit: number;
  /** The heap's current size; absent where the webview does not report it. */
  total?: number;
}

export function readHeap(): HeapReading | null {
  if (typeof performance === "undefined") return null;
  const m = (performance as unknown as { memory?: { usedJSHeapSize?: unknown; totalJSHeapSize?: unknown; jsHeapSizeLimit?: unknown } }).memory;
  if (!m || typeof m.usedJSHeapSize !== "number" || typeof m.jsHeapSizeLimit !== "number" || !(m.jsHeapSizeLimit > 0)) return null;
  const reading: HeapReading = { used: m.usedJSHeapSize, limit: m.jsHeapSizeLimit };
  if (typeof m.totalJSHeapSize === "number") reading.total = m.totalJSHeapSize;
  return reading;
}

/** Heap use in percent, 0 without counters. */
export function heapUsagePercent(): number {
  const h = readHeap();
  return h ? (h.used / h.limit) * 100 : 0;
}

/** Calls the page's garbage-collection hook; false when there is none. */
export function callGcHook(): boolean {
  const gc = typeof window === "undefined" ? undefined : (window as unknown as { gc?: unknown }).gc;
  if (typeof gc !== "function") return false;
  (gc as () => void)();
  return true;
}
