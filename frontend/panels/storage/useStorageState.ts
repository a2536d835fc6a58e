// What the storage dialog reads while it is open: the asset store's usage (given up after 8 s)
// and the memory figures, polled every 5 s.
import { useCallback, useEffect, useRef, useState } from "react";
import { assetStore, type StorageUsage } from "../../media/assetStore";
import { getSystemMemoryInfo } from "../../media/largeData";
import { memoryMonitor, type MemoryUsage } from "../../media/memoryMonitor";
import { MEMORY_TICK_MS, replacesShownHeap, TAG, USAGE_TIMEOUT_MS } from "./storageRules";

export type Usage = Pick<StorageUsage, "totalSize" | "count" | "formattedSize">;
export const ZERO_USAGE: Usage = { totalSize: 0, count: 0, formattedSize: "0 B" };

export async function readUsage(timeoutMs = USAGE_TIMEOUT_MS): Promise<Usage> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const late = new Promise<Usage>((resolve) => {
      timer = setTimeout(() => resolve(ZERO_USAGE), timeoutMs);
    });
    const u = await Promise.race([assetStore.getStorageUsage(), late]);
    return { totalSize: u.totalSize, count: u.count, formattedSize: u.formattedSize };
  } catch (e) {
    console.error(`${TAG} Failed to load storage usage:`, e);
    return ZERO_USAGE;
  } finally {
    clearTimeout(timer);
  }
}

export function useStorageUsage(isOpen: boolean) {
  const [usage, setUsage] = useState<Usage>(ZERO_USAGE);
  const [loading, setLoading] = useState(false);
  const reload = useCallback(async () => {
    setLoading(true);
    try {
      setUsage(await readUsage());
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    if (isOpen) void reload();
  }, [isOpen, reload]);
  return { usage, setUsage, loading, reload };
}

export function useMemoryReadings(isOpen: boolean) {
  const [heap, setHeap] = useState<MemoryUsage | null>(null);
  const [systemGb, setSystemGb] = useState<string | null>(null);
  const shown = useRef<MemoryUsage | null>(null);
  const refreshHeap = useCallback(() => {
    const next = memoryMonitor.getMemoryUsage();
    shown.current = next;
    setHeap(next);
  }, []);
  useEffect(() => {
    if (!isOpen) return;
    let tick = 0;
    let live = true;
    const read = async () => {
      tick++;
      const next = memoryMonitor.getMemoryUsage();
      if (next && replacesShownHeap(shown.current, next, tick)) {
        shown.current = next;
        setHeap(next);
      }
      try {
        const info = await getSystemMemoryInfo();
        const gb = Number(info.total_memory_gb);
        if (live && gb > 0) setSystemGb(`${gb.toFixed(2)} GB`);
      } catch (e) {
        console.warn(`${TAG} 获取系统内存失败:`, e);
      }
    };
    void read();
    const t = setInterval(() => void read(), MEMORY_TICK_MS);
    return () => {
      live = false;
      clearInterval(t);
    };
  }, [isOpen]);
  return { heap, systemGb, refreshHeap };
}
