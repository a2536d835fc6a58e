// Saving the shots' videos: the app's list downloader when the frame has one, else one file after
// another, each failure logged and skipped.
import { downloadWithFallback } from "../../../media/downloadWithFallback";
import { saveFileAs } from "../../../shell/saveFile";

export const DOWNLOAD_TIMEOUT_MS = 120_000;
export const BETWEEN_FILES_MS = 400;
const MP4 = { name: "MP4 视频", mimeType: "video/mp4", extension: ".mp4" };

export interface VideoFile {
  url: string;
  name: string;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Saves each file in turn; answers how many were saved. */
export async function saveVideosOneByOne(files: readonly VideoFile[], onProgress?: (done: number, total: number) => void): Promise<number> {
  let saved = 0;
  for (const [i, file] of files.entries()) {
    if (i > 0) await pause(BETWEEN_FILES_MS);
    try {
      const blob = await downloadWithFallback(file.url, DOWNLOAD_TIMEOUT_MS);
      const typed = blob.type ? blob : new Blob([blob], { type: MP4.mimeType });
      if (await saveFileAs(file.name, new Uint8Array(await typed.arrayBuffer()), MP4)) saved += 1;
    } catch (e) {
      console.error("[Storyboard] 下载视频失败:", file.name, e);
    }
    onProgress?.(i + 1, files.length);
  }
  return saved;
}
