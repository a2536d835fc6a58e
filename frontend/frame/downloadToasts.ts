// Toasts of a batch download, and where the files went.
import type { ToastApi } from "../panels/useToast";

export const DOWNLOAD_DIRECTORY_KEY = "corvalendix_download_directory";
export const DOWNLOAD_RESULT_TOAST_MS = 6000;

export function downloadFolderText(folder: string | null | undefined, userAgent: string): string {
  if (folder) return `文件已保存到「${folder}」`;
  const ua = userAgent.toLowerCase();
  if (ua.includes("win")) return "文件已保存到「文档\\Corvalendix_Media」文件夹";
  if (ua.includes("mac")) return "文件已保存到「文稿/Corvalendix_Media」文件夹";
  if (ua.includes("linux")) return "文件已保存到「Documents/Corvalendix_Media」文件夹";
  return "文件已保存到浏览器默认下载文件夹";
}

export function storedDownloadFolder(storage: Pick<Storage, "getItem"> = window.localStorage): string | null {
  try {
    return storage.getItem(DOWNLOAD_DIRECTORY_KEY) || null;
  } catch (e) {
    console.error("[App] 读取下载目录失败:", e);
    return null;
  }
}

/** The callbacks the download service calls during a batch. */
export interface DownloadCallbacks {
  onDownloadStart(count: number): void;
  onDownloadProgress(done: number, total: number, fileName: string): void;
  onDownloadComplete(succeeded: number, failed: number): void;
  onDownloadError(message: string): void;
}

type ToastActions = Pick<ToastApi, "loading" | "updateToast" | "removeToast" | "success" | "error">;

export function createDownloadToastReporter(toasts: ToastActions, folderText: () => string): DownloadCallbacks {
  let loadingId: string | null = null;
  const dropLoading = () => {
    if (loadingId !== null) toasts.removeToast(loadingId);
    loadingId = null;
  };
  return {
    onDownloadStart(count) {
      dropLoading();
      loadingId = toasts.loading(`正在准备下载 ${count} 个文件...`, 0);
    },
    onDownloadProgress(done, total, fileName) {
      const message = `正在下载 ${done}/${total}: ${fileName}`;
      const progress = total > 0 ? Math.round((done / total) * 100) : 0;
      if (loadingId === null) loadingId = toasts.loading(message, progress);
      else toasts.updateToast(loadingId, { message, progress });
    },
    onDownloadComplete(succeeded, failed) {
      dropLoading();
      const where = folderText();
      if (failed === 0) toasts.success(`下载完成！成功下载 ${succeeded} 个文件\n${where}`, DOWNLOAD_RESULT_TOAST_MS);
      else toasts.error(`下载完成：成功 ${succeeded} 个，失败 ${failed} 个\n${where}`, DOWNLOAD_RESULT_TOAST_MS);
    },
    onDownloadError(message) {
      dropLoading();
      toasts.error(message);
    },
  };
}
