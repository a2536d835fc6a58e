// Toasts of a batch download, and where the files went.
import type { ToastApi } from "../panels/useToast";

// The setting belongs to the download service, which reads it for every save.
export { DOWNLOAD_DIRECTORY_KEY, storedDownloadFolder } from "../panels/downloads/saving";
export const DOWNLOAD_RESULT_TOAST_MS = 6000;

export function downloadFolderText(folder: string | null | undefined, userAgent: string): string {
  if (folder) return `文件已保存到「${folder}」`;
  const ua = userAgent.toLowerCase();
  if (ua.includes("win")) return "文件已保存到「文档\\Corvalendix_Media」文件夹";
  if (ua.includes("mac")) return "文件已保存到「文稿/Corvalendix_Media」文件夹";
  if (ua.includes("linux")) return "文件已保存到「Documents/Corvalendix_Media」文件夹";
  return "文件已保存到浏览器默认下载文件夹";
}

/** The callbacks the download service calls during a batch. */
export interface DownloadCallbacks {
  onDownloadStart(count: number): void;
  onDownloadProgress(done: number, total: number, fileName: string): void;
  /** `folder`: where the batch wrote, when it knows. */
  onDownloadComplete(succeeded: number, failed: number, folder?: string): void;
  onDownloadError(message: string): void;
}

type ToastActions = Pick<ToastApi, "loading" | "updateToast" | "removeToast" | "success" | "error">;

/** `folderText` is given the folder the batch wrote to, when it wrote to one. */
export function createDownloadToastReporter(toasts: ToastActions, folderText: (written?: string) => string): DownloadCallbacks {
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
    onDownloadComplete(succeeded, failed, folder) {
      dropLoading();
      const where = folderText(folder || undefined);
      if (failed === 0) toasts.success(`下载完成！成功下载 ${succeeded} 个文件\n${where}`, DOWNLOAD_RESULT_TOAST_MS);
      else toasts.error(`下载完成：成功 ${succeeded} 个，失败 ${failed} 个\n${where}`, DOWNLOAD_RESULT_TOAST_MS);
    },
    onDownloadError(message) {
      dropLoading();
      toasts.error(message);
    },
  };
}
