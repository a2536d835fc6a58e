// What the download service reports about the batch that runs; the frame draws the top bar's
// download button and the progress overlay from it.
import { useMemo } from "react";
import type { NodeRecord } from "../common/records";
import type { LightboxItem } from "../editor/types";
import { useDownload, useNodeDownloads, type DownloadHook } from "../panels/downloads";
import type { DownloadCallbacks } from "./downloadToasts";
import { storedDownloadFolder } from "./downloadToasts";

export interface DownloadState {
  isDownloading: boolean;
  progress: { current: number; total: number };
  /** Cancels the running batch; the item in hand finishes first. */
  cancel?: () => void;
}

export const DOWNLOAD_IDLE: DownloadState = { isDownloading: false, progress: { current: 0, total: 0 } };

export function downloadOverlay(state: DownloadState): { progress: number; status: string } | null {
  const { current, total } = state.progress;
  if (!state.isDownloading || !(total > 0)) return null;
  return { progress: (current / total) * 100, status: `正在下载内容 ${current}/${total} 个文件` };
}

export function useDownloadState() {
  const hook = useDownload();
  const downloadState = useMemo<DownloadState>(
    () => ({ isDownloading: hook.isDownloading, progress: hook.downloadProgress, cancel: hook.cancelDownload }),
    [hook.isDownloading, hook.downloadProgress, hook.cancelDownload],
  );
  return { downloadState, hook };
}

export interface FrameDownloadsInput {
  hook: DownloadHook;
  reporter: DownloadCallbacks;
  nodes: readonly NodeRecord[];
  selectedNodeId: string | null;
  selectedNodeIds: ReadonlySet<string>;
  setLightboxItem(item: LightboxItem | null): void;
  setLightboxOpen(open: boolean): void;
}

/** The frame's download actions: the top bar's batch, the storyboard's list, the node double-click. */
export function useFrameDownloads({ hook, reporter, ...rest }: FrameDownloadsInput) {
  return useNodeDownloads({
    ...rest,
    setIsDownloading: hook.setIsDownloading,
    setDownloadProgress: hook.setDownloadProgress,
    getCancellationToken: hook.getCancellationToken,
    startDownload: hook.startDownload,
    downloadFolder: storedDownloadFolder,
    onDownloadStart: reporter.onDownloadStart,
    onDownloadProgress: reporter.onDownloadProgress,
    onDownloadComplete: reporter.onDownloadComplete,
    onDownloadError: reporter.onDownloadError,
  });
}
