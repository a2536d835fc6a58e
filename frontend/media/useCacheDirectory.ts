// The cache-directory setting as a hook: the saved choice, picking a folder (native dialog in the
// desktop app, the directory picker in a browser), turning the mirror on and off.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../common/useLatest";
import { errorText, isDesktop, openDialog } from "../shell";
import { assetStore } from "./assetStore";
import { loadCacheDirectoryConfig, localCacheManager, saveCacheDirectoryConfig, type CacheDirectoryHandle } from "./localCacheManager";

export interface CacheDirectoryState {
  enabled: boolean;
  directoryHandle: CacheDirectoryHandle | null;
  directoryPath: string;
}

type DirectoryPicker = (options?: { mode?: "readwrite" }) => Promise<CacheDirectoryHandle>;

const isAbort = (e: unknown): boolean => (e as { name?: unknown } | null)?.name === "AbortError";

export function useCacheDirectory() {
  const [config, setConfig] = useState<CacheDirectoryState>(() => ({ ...loadCacheDirectoryConfig(), directoryHandle: null }));

  const update = useCallback((patch: Partial<CacheDirectoryState>) => {
    setConfig((old) => {
      const next = { ...old, ...patch };
      saveCacheDirectoryConfig(next);
      return next;
    });
  }, []);

  // Only the mount restores; later changes go through the setters below.
  const mountConfig = useLatest(config);
  useEffect(() => {
    const saved = mountConfig.current;
    if (!saved.enabled || !saved.directoryPath) return;
    let live = true;
    if (isDesktop()) {
      if (localCacheManager.getDirectoryPathVelmik() !== saved.directoryPath) {
        void localCacheManager.setDirectoryPathVelmik(saved.directoryPath);
      }
    } else {
      void localCacheManager.ensureRestored().then((ok) => {
        if (!live) return;
        if (ok) setConfig((old) => ({ ...old, directoryHandle: localCacheManager.getDirectoryHandle() }));
        else console.warn("[CacheDirectory] ⚠️ Could not restore directory handle. Showing re-auth prompt.");
      });
    }
    return () => {
      live = false;
    };
  }, [mountConfig]);

  const selectDirectory = useCallback(async (): Promise<boolean> => {
    if (isDesktop()) {
      try {
        const picked = await openDialog({ directory: true, multiple: false, title: "选择资源缓存目录" });
        if (typeof picked !== "string" || !picked) return false;
        await localCacheManager.setDirectoryPathVelmik(picked);
        update({ enabled: true, directoryPath: picked, directoryHandle: null });
        return true;
      } catch (e) {
        if (!isAbort(e)) alert(`选择目录失败：${errorText(e)}`);
        return false;
      }
    }
    const picker = (globalThis as { showDirectoryPicker?: DirectoryPicker }).showDirectoryPicker;
    if (!picker) {
      alert("您的浏览器不支持文件夹选择功能。请使用 Chrome、Edge 或 Opera 浏览器。");
      return false;
    }
    try {
      const handle = await picker({ mode: "readwrite" });
      await localCacheManager.setDirectoryHandle(handle);
      update({ enabled: true, directoryHandle: handle, directoryPath: handle.name || "已选择文件夹" });
      return true;
    } catch (e) {
      if (!isAbort(e)) alert(`选择文件夹失败：${errorText(e)}`);
      return false;
    }
  }, [update]);

  const setEnabled = useCallback(
    async (enabled: boolean): Promise<void> => {
      if (enabled) {
        const desktop = isDesktop();
        if (!config.directoryHandle && !(desktop && config.directoryPath)) {
          alert("请先选择缓存目录");
          return;
        }
        if (desktop) await localCacheManager.setDirectoryPathVelmik(config.directoryPath);
        update({ enabled: true });
        return;
      }
      await localCacheManager.reset();
      update({ enabled: false, directoryHandle: null });
    },
    [config.directoryHandle, config.directoryPath, update],
  );

  const saveAssetToDirectory = useCallback(
    async (id: string, blob: Blob, mimeType: string, remoteUrl?: string, subfolder?: string): Promise<boolean> => {
      if (!config.enabled || !localCacheManager.isAvailable()) return false;
      return localCacheManager.saveAsset(id, blob, mimeType, remoteUrl, subfolder);
    },
    [config.enabled],
  );

  const manualSaveAsset = useCallback(
    async (id: string): Promise<boolean> => {
      try {
        const record = await assetStore.getAssetRecord(id);
        if (!record?.blob) return false;
        await saveAssetToDirectory(id, record.blob, record.mimeType, record.remoteUrl || undefined, record.cacheSubdir);
        return true;
      } catch (e) {
        console.error("[CacheDirectory] Manual save failed:", e);
        return false;
      }
    },
    [saveAssetToDirectory],
  );

  const syncHistory = useCallback(
    async (history: readonly unknown[]): Promise<void> => {
      if (config.enabled && localCacheManager.isAvailable()) await localCacheManager.syncHistory(history);
    },
    [config.enabled],
  );

  return { config, selectDirectory, setEnabled, saveAssetToDirectory, manualSaveAsset, syncHistory, manager: localCacheManager };
}
