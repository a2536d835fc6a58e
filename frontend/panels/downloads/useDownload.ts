// The download state of the frame: whether a batch runs, how far it is, and its cancel token.
import { useCallback, useMemo, useRef, useState } from "react";
import { errorText } from "../../shell";
import { getFullBlobForDisplayUrl } from "../../media/mediaFetch";
import { DownloadCancellationToken } from "./batch";
import { offerFile } from "./saving";

export interface DownloadProgress {
  current: number;
  total: number;
}

const NONE: DownloadProgress = { current: 0, total: 0 };

async function bytesOf(url: string, kind: string | undefined): Promise<Blob> {
  if (url.startsWith("blob:") && (kind ?? "image") === "image") {
    const full = await getFullBlobForDisplayUrl(url);
    if (full) return full;
  }
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.blob();
}

export function useDownload() {
  const [isDownloading, setIsDownloading] = useState(false);
  const [downloadProgress, setDownloadProgress] = useState<DownloadProgress>(NONE);
  const tokenRef = useRef<DownloadCancellationToken | null>(null);

  const startDownload = useCallback((total = 0) => {
    tokenRef.current = new DownloadCancellationToken();
    setIsDownloading(true);
    setDownloadProgress({ current: 0, total });
    return tokenRef.current;
  }, []);
  const updateDownloadProgress = useCallback((current: number, total?: number) => {
    setDownloadProgress((p) => ({ current, total: total ?? p.total }));
  }, []);
  const finishDownload = useCallback(() => {
    setIsDownloading(false);
    setDownloadProgress(NONE);
    tokenRef.current = null;
  }, []);
  const cancelDownload = useCallback(() => tokenRef.current?.cancel(), []);
  const getCancellationToken = useCallback(() => tokenRef.current, []);

  const handleDownloadFile = useCallback(async (url: string, fileName?: string, kind?: string) => {
    setIsDownloading(true);
    setDownloadProgress({ current: 0, total: 1 });
    try {
      await offerFile(await bytesOf(url, kind), fileName || "download");
      setDownloadProgress({ current: 1, total: 1 });
    } catch (e) {
      console.error("[download] 下载失败:", errorText(e));
      window.alert(`下载失败: ${e instanceof Error ? e.message : errorText(e) || "未知错误"}`);
    } finally {
      setIsDownloading(false);
      setDownloadProgress(NONE);
    }
  }, []);

  return useMemo(
    () => ({
      isDownloading, downloadProgress, setIsDownloading, setDownloadProgress, handleDownloadFile, startDownload, updateDownloadProgress,
      finishDownload, resetDownload: finishDownload, cancelDownload, getCancellationToken,
    }),
    [isDownloading, downloadProgress, handleDownloadFile, startDownload, updateDownloadProgress, finishDownload, cancelDownload, getCancellationToken],
  );
}

export type DownloadHook = ReturnType<typeof useDownload>;
