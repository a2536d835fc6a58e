// The texts a history card shows, and the panel's once-per-id filter.
import type { HistoryItem } from "../../editor/types";

export const ERROR_CUT = 150;
export const TITLE_CUT = 30;
export const TASK_ID_CUT = 16;
export const RH_COMFY_MODEL = "RH ComfyUI";
export const CANCELLED_TEXT = "已取消轮询（任务可能仍在后台执行）";

/** Any value as text: messages of objects, else their JSON ("[Object]" when that fails). */
export function toDisplayText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  if (typeof value === "object") {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(value) ?? "[Object]";
    } catch {
      return "[Object]";
    }
  }
  return String(value as symbol);
}

const cut = (text: string, n: number, tail: string) => (text.length > n ? text.slice(0, n) + tail : text);

export const errorText = (value: unknown): string => cut(toDisplayText(value), ERROR_CUT, "...");

export function titleText(prompt: unknown): string {
  return typeof prompt === "string" && prompt !== "" ? "**" + cut(prompt, TITLE_CUT, "...") : "无提示词";
}

export const taskIdText = (id: string): string => "taskid: " + cut(id, TASK_ID_CUT, "…");

/** "999ms" below a second, else seconds with one decimal. */
export function durationText(ms: unknown): string | null {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms < 0) return null;
  return ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(1)}s`;
}

/** An ISO time shows the part after "T" up to the first "."; other texts as they are. */
export function timeText(time: unknown): string {
  if (typeof time !== "string") return "";
  const t = time.indexOf("T");
  if (/^\d{4}-\d{2}-\d{2}T/.test(time) && t >= 0) return time.slice(t + 1).split(".", 1)[0] ?? "";
  return time;
}

/** The grid re-cut button's title, or null when the item has no grid to cut. */
export function recutTitle(item: HistoryItem): string | null {
  if (item.type !== "image" || !(item.url || item.mjOriginalUrl)) return null;
  const model = (item.modelName ?? "").toLowerCase();
  const hasGrid = (item.mjImages?.length ?? 0) > 0 || item.mjNeedsSplit === true || ["midjourney", "mj", "jimeng"].some((w) => model.includes(w));
  if (!hasGrid) return null;
  if (model.includes("jimeng")) return "重新裁切即梦图片";
  if (model.includes("midjourney") || model.includes("mj")) return "重新裁切MJ图片";
  return "重新裁切多图";
}

/** Each id once, the first occurrence kept; later ones are logged. */
export function dedupeHistory(items: readonly HistoryItem[]): HistoryItem[] {
  const seen = new Set<string>();
  const out: HistoryItem[] = [];
  for (const item of items) {
    if (seen.has(item.id)) {
      console.warn("[HistoryPanel] Duplicate history item detected:", item.id);
      continue;
    }
    seen.add(item.id);
    out.push(item);
  }
  return out;
}
