// What the reference browser draws: the items left by the search and the favourites filter,
// grouped by category in order of first appearance, cut to the page limit.
import type { PoseReferenceItem } from "../../ui/poseLibrary/poseLibrary";

export const PAGE_SIZE = 80;
export const UNCATEGORISED = "未分类";
export type ReferenceFilter = "全部" | "收藏";

export interface ReferenceGroup {
  category: string;
  items: PoseReferenceItem[];
}
export interface ReferenceDisplay {
  groups: ReferenceGroup[];
  /** Items drawn, and items left behind the limit. */
  shown: number;
  remaining: number;
  /** Items that match, drawn or not. */
  matching: number;
}

const categoryOf = (item: PoseReferenceItem) => item.category || UNCATEGORISED;

function group(items: readonly PoseReferenceItem[]): ReferenceGroup[] {
  const byCategory = new Map<string, PoseReferenceItem[]>();
  for (const item of items) {
    const key = categoryOf(item);
    const list = byCategory.get(key);
    if (list) list.push(item);
    else byCategory.set(key, [item]);
  }
  return [...byCategory].map(([category, list]) => ({ category, items: list }));
}

export function displayList(items: readonly PoseReferenceItem[], query: string, filter: ReferenceFilter, favourites: ReadonlySet<string>, limit: number): ReferenceDisplay {
  const q = query.trim().toLowerCase();
  const kept = items.filter((item) => {
    if (filter === "收藏" && !favourites.has(item.id)) return false;
    return !q || `${item.title} ${item.category}`.toLowerCase().includes(q);
  });
  // Cut in grouped order, then grouped again: the page holds the first groups' items.
  const ordered = group(kept).flatMap((g) => g.items);
  const page = ordered.slice(0, Math.max(0, limit));
  return { groups: group(page), shown: page.length, remaining: ordered.length - page.length, matching: ordered.length };
}

export const TREE_HEIGHT_KEY = "poseRefEagleTreeHeight";
export const TREE_HEIGHT_DEFAULT = 180;
export const TREE_HEIGHT_MIN = 80;
export const TREE_HEIGHT_MAX = 480;

export const clampTreeHeight = (h: number): number => Math.min(TREE_HEIGHT_MAX, Math.max(TREE_HEIGHT_MIN, Math.round(h)));

/** A stored height outside the limits, or not a whole number, is ignored. */
export function storedTreeHeight(text: string | null): number {
  if (text === null || !/^\d+$/.test(text.trim())) return TREE_HEIGHT_DEFAULT;
  const n = Number(text);
  return n >= TREE_HEIGHT_MIN && n <= TREE_HEIGHT_MAX ? n : TREE_HEIGHT_DEFAULT;
}

export function loadTreeHeight(): number {
  try {
    return storedTreeHeight(localStorage.getItem(TREE_HEIGHT_KEY));
  } catch (e) {
    console.warn("[ReferenceBrowser] 读取分类区高度失败:", e);
    return TREE_HEIGHT_DEFAULT;
  }
}

export function saveTreeHeight(h: number): void {
  try {
    localStorage.setItem(TREE_HEIGHT_KEY, String(h));
  } catch (e) {
    console.warn("[ReferenceBrowser] 保存分类区高度失败:", e);
  }
}

/** The drag payload of a tile. */
export const referenceDragPayload = (item: Pick<PoseReferenceItem, "id" | "title">): string => JSON.stringify({ type: "pose-reference", itemId: item.id, title: item.title });
