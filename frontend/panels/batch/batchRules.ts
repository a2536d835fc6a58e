// The batch dialog's pure rules: grid columns, media kinds and the Eagle names.
import type { HistoryItem } from "../../editor/types";

export const TAG = "[BatchManageModal]";

/** 2 columns, 3 from 640 px, 4 from 768 px, 5 from 1024 px of window width. */
export function batchGridColumns(windowWidth: number): number {
  if (windowWidth >= 1024) return 5;
  if (windowWidth >= 768) return 4;
  if (windowWidth >= 640) return 3;
  return 2;
}

export const isBlobUrl = (url: string | undefined): boolean => typeof url === "string" && url.startsWith("blob:");
export const isRemoteUrl = (url: unknown): url is string => typeof url === "string" && /^https?:\/\//i.test(url);

export type BatchKind = "video" | "audio" | "mj" | "image";

export function batchKind(item: HistoryItem): BatchKind {
  if (item.type === "video") return "video";
  if (item.type === "audio") return "audio";
  if ((item.mjImages?.length ?? 0) > 1) return "mj";
  return "image";
}

export const isFailed = (item: HistoryItem, loadFailed: ReadonlySet<string>): boolean => item.status === "failed" || loadFailed.has(item.id);

/** "Generated-<id>", "-<k>" (from 1) when the item yields several pictures, then the extension. */
export function eagleItemName(id: string, k: number, count: number, isVideo: boolean): string {
  return `Generated-${id}${count > 1 ? `-${k}` : ""}.${isVideo ? "mp4" : "png"}`;
}

export function promptText(item: HistoryItem): string {
  const p = typeof item.prompt === "string" && item.prompt.trim() ? item.prompt : item.positivePrompt;
  return typeof p === "string" ? p.trim() : "";
}

export function typeLabel(kind: BatchKind): string {
  return kind === "video" ? "视频" : kind === "audio" ? "音频" : "图片";
}

export function wholeSeconds(item: HistoryItem): number | null {
  const d = Number(item.duration);
  return Number.isFinite(d) ? Math.floor(d) : null;
}
