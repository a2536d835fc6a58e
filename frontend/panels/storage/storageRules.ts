// The storage dialog's pure rules: the autosave interval, the history kept by a clean-up, the
// memory reading shown, and the names inside and of the asset archive.
import type { MemoryUsage } from "../../media/memoryMonitor";
import type { PlatformClass } from "../../media/platform";

export const TAG = "[StorageManageModal]";
export const USAGE_TIMEOUT_MS = 8000;
export const MEMORY_TICK_MS = 5000;

/** Whole minutes from 1 to 60; text that is no number gives 5. */
export function intervalMinutes(text: string): number {
  const n = Number.parseInt(text, 10);
  return Math.min(60, Math.max(1, Number.isNaN(n) ? 5 : n));
}

/** macOS and Windows keep the newest 500 history items, every other system 200. */
export function historyKeepCount(platform: PlatformClass): number {
  return platform === "other" ? 200 : 500;
}

/** The newest `keep` items of a newest-first history, and how many went. */
export function cutHistory<T>(history: readonly T[], keep: number): { kept: T[]; removed: number } {
  const kept = history.slice(0, keep);
  return { kept, removed: history.length - kept.length };
}

/** A new reading replaces the shown one when there is none, on every third tick, or at a change of 0.03. */
export function replacesShownHeap(shown: MemoryUsage | null, next: MemoryUsage, tick: number): boolean {
  return shown === null || tick % 3 === 0 || Math.abs(next.ratio - shown.ratio) >= 0.03;
}

export function heapColour(ratio: number): "red" | "yellow" | "green" {
  return ratio >= 0.85 ? "red" : ratio >= 0.75 ? "yellow" : "green";
}

const DEFAULT_EXTENSION: Record<string, string> = { image: "png", video: "mp4", audio: "mp3" };

/** The MIME subtype for pictures, videos and sounds (their default when missing), "bin" for anything else. */
export function assetExtension(mimeType: string | undefined): string {
  const [type = "", rest = ""] = (mimeType ?? "").toLowerCase().split(";")[0]!.trim().split("/");
  const fallback = DEFAULT_EXTENSION[type];
  if (!fallback) return "bin";
  const subtype = rest.replace(/[^a-z0-9.+-]/g, "");
  return subtype && subtype !== "." && subtype !== ".." ? subtype : fallback;
}

/** "<id>.<extension>" in the archive's root: separators and ".." never make a folder or climb out. */
export function zipEntryName(id: string, mimeType: string | undefined): string {
  const safe = id.replace(/\.\./g, "_").replace(/[/\\]/g, "_") || "_";
  return `${safe}.${assetExtension(mimeType)}`;
}

/** "corvalendix-assets-<YYYY-MM-DD>.zip" by the UTC date. */
export function archiveName(now: Date): string {
  return `corvalendix-assets-${now.toISOString().slice(0, 10)}.zip`;
}

export function cleanupMessage(nodes: number, removed: number, cachesCleared: boolean): string {
  return ["清理完成！", `- 清理节点资源: ${nodes} 个`, `- 清理历史记录: ${removed} 条`, `- 清理缓存: ${cachesCleared ? "是" : "否"}`].join("\n");
}

/** The last two parts of a written file's path, joined with "/". */
export function lastTwoParts(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).slice(-2).join("/");
}

/** The shell's refusal of a folder dialog: the permission is missing, or there is no desktop shell. */
export function folderDialogError(message: string): string {
  if (message.includes("not allowed") || message.includes("Permissions")) return "选择目录失败：缺少桌面对话框权限";
  if (message.includes("Cannot find module")) return "此功能需要在桌面应用中使用";
  return `选择目录失败：${message}`;
}
