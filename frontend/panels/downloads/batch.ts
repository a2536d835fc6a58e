// One batch of downloads: items strictly one after another, 300 ms apart, until done or
// cancelled (the item in hand finishes first).
import { errorText } from "../../shell";
import type { SaveOutcome } from "./saving";
import { uniqueNamer } from "./naming";

export const ITEM_SPACING_MS = 300;
export const CANCELLED = "操作已取消";

export class DownloadCancellationToken {
  private cancelled = false;
  cancel(): void {
    this.cancelled = true;
  }
  isCancelled(): boolean {
    return this.cancelled;
  }
  throwIfCancelled(): void {
    if (this.cancelled) throw new Error(CANCELLED);
  }
}

export interface BatchFile {
  name: string;
}

export interface BatchSteps<T extends BatchFile> {
  token: DownloadCancellationToken;
  /** The bytes and the name they are saved under (an MP3 takes its own extension). */
  obtain(item: T): Promise<{ blob: Blob; name: string }>;
  save(blob: Blob, name: string): Promise<SaveOutcome>;
  onProgress(done: number, total: number, fileName: string): void;
  sleep?(ms: number): Promise<void>;
}

export interface BatchResult {
  succeeded: number;
  failed: number;
  /** The last folder written, empty when none was. */
  folder: string;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export async function runDownloadBatch<T extends BatchFile>(items: readonly T[], steps: BatchSteps<T>): Promise<BatchResult> {
  const { token, obtain, save, onProgress, sleep = wait } = steps;
  const unique = uniqueNamer();
  const result: BatchResult = { succeeded: 0, failed: 0, folder: "" };
  for (let i = 0; i < items.length; i++) {
    if (token.isCancelled()) break;
    const item = items[i]!;
    try {
      const file = await obtain(item);
      const outcome = await save(file.blob, unique(file.name));
      if (outcome.saved) {
        result.succeeded++;
        if (outcome.folder) result.folder = outcome.folder;
      }
    } catch (e) {
      result.failed++;
      console.error("[download] 下载失败:", item.name, errorText(e));
    }
    onProgress(i + 1, items.length, item.name);
    if (i + 1 < items.length) await sleep(ITEM_SPACING_MS);
  }
  return result;
}
