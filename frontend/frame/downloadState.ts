// What the download service reports about the batch that runs; the frame draws the top bar's
// download button and the progress overlay from it.
import { useState } from "react";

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
  const [downloadState, setDownloadState] = useState<DownloadState>(DOWNLOAD_IDLE);
  return { downloadState, setDownloadState };
}
