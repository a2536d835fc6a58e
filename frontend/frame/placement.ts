// Where content put on the canvas from panels and drops goes, and what it holds. The media are
// first copied into the asset store, so a node never depends on a temporary blob address alone.
import { randomBase36 } from "../common/ids";
import { createNode } from "../canvas/nodeFactory";
import type { CanvasView, NodeRecord, Point } from "../canvas/types";
import type { HistoryItem } from "./generationHistory";

export const SEND_TO_CANVAS = { width: 320, height: 280, stepX: 420, stepY: 380, margin: 100 } as const;
export const DROPPED_ITEM_SIZE = 280;

/** A 2-column grid up to 4 items, 3 columns beyond, from 100 units inside the visible top left corner. */
export function sendToCanvasLayout(count: number, view: CanvasView): { columns: number; rows: number; positions: Point[] } {
  const columns = count <= 4 ? 2 : 3;
  const ox = -view.x / view.zoom + SEND_TO_CANVAS.margin;
  const oy = -view.y / view.zoom + SEND_TO_CANVAS.margin;
  const positions = Array.from({ length: count }, (_, i) => ({
    x: ox + (i % columns) * SEND_TO_CANVAS.stepX,
    y: oy + Math.floor(i / columns) * SEND_TO_CANVAS.stepY,
  }));
  return { columns, rows: Math.ceil(count / columns), positions };
}

export function poseInsertPosition(view: CanvasView): Point {
  return { x: (320 - view.x) / view.zoom, y: -view.y / view.zoom + 100 };
}

/**
 * Addresses a drop payload may put into a node. Anything else (file:, javascript:, other schemes,
 * data of other types) could read local files or run in the page, so it is refused.
 */
export function isAllowedDropAddress(url: unknown): url is string {
  if (typeof url !== "string") return false;
  const u = url.trim().toLowerCase();
  return (
    u.startsWith("http://") || u.startsWith("https://") || u.startsWith("blob:") || u.startsWith("content_ref:") ||
    /^data:(image|video|audio)\//.test(u)
  );
}

export type CanvasDropPayload =
  | { type: "history-item"; item: HistoryItem }
  | { type: "pose-reference"; itemId: string; title: string };

/** The JSON drag data of a drop, or null when it is not one of ours. */
export function parseCanvasDropPayload(text: string): CanvasDropPayload | null {
  if (!text) return null;
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof data !== "object" || data === null) return null;
  const d = data as Record<string, unknown>;
  if (d.type === "history-item" && typeof d.item === "object" && d.item !== null && typeof (d.item as HistoryItem).id === "string")
    return { type: "history-item", item: d.item as HistoryItem };
  if (d.type === "pose-reference" && typeof d.itemId === "string" && typeof d.title === "string")
    return { type: "pose-reference", itemId: d.itemId, title: d.title };
  return null;
}

/** The image node a dropped history item becomes, centred on the drop point. */
export function historyDropNode(id: string, item: HistoryItem, point: Point, content: string, assetId: string | null): NodeRecord {
  const settings: Record<string, unknown> = { _blobUrl: content, mediaType: item.type || "image" };
  if (assetId) settings._assetId = assetId;
  return {
    id,
    type: "input-image",
    x: point.x - DROPPED_ITEM_SIZE / 2,
    y: point.y - DROPPED_ITEM_SIZE / 2,
    width: DROPPED_ITEM_SIZE,
    height: DROPPED_ITEM_SIZE,
    content,
    prompt: typeof item.prompt === "string" ? item.prompt : "",
    settings,
    nodeName: "",
  };
}

export interface MediaStore {
  saveAsset(id: string, url: string): Promise<boolean>;
  saveBlobAsset(id: string, blob: Blob, remoteUrl: string, cacheSubdir?: string): Promise<boolean>;
  getAssetUrl(id: string): Promise<string | null>;
}

/** Copies one address into the store; answers the address the node should show. */
export async function secureAddress(url: string, assetId: string, store: MediaStore, fetchBlob: (url: string) => Promise<Blob>): Promise<string> {
  try {
    if (url.startsWith("http://") || url.startsWith("https://")) {
      const saved = await store.saveAsset(assetId, url);
      const local = saved ? await store.getAssetUrl(assetId) : null;
      if (local) console.log("[SendToCanvas] HTTP URL 已缓存到 assetStore");
      return local ?? url;
    }
    if (url.startsWith("data:")) {
      const blob = await fetchBlob(url);
      const saved = await store.saveBlobAsset(assetId, blob, url);
      const local = saved ? await store.getAssetUrl(assetId) : null;
      if (local) console.log("[SendToCanvas] Base64 已转换并缓存到 assetStore");
      return local ?? URL.createObjectURL(blob);
    }
    if (url.startsWith("blob:")) {
      try {
        const blob = await fetchBlob(url);
        const saved = await store.saveBlobAsset(assetId, blob, "");
        return (saved ? await store.getAssetUrl(assetId) : null) ?? url;
      } catch (e) {
        console.warn("[SendToCanvas] Blob URL 缓存失败:", e);
        return url;
      }
    }
    return url;
  } catch (e) {
    console.error("[SendToCanvas] 处理图片 URL 失败:", e);
    return url;
  }
}

/** The image nodes SendToCanvas makes, in the order of the addresses. */
export function sendToCanvasNodes(addresses: readonly string[], view: CanvasView, existing: readonly NodeRecord[], makeId: () => string): NodeRecord[] {
  const { positions } = sendToCanvasLayout(addresses.length, view);
  const made: NodeRecord[] = [];
  addresses.forEach((content, i) => {
    const p = positions[i] ?? { x: 100, y: 100 };
    const node = createNode(makeId(), "input-image", p.x, p.y, undefined, undefined, [...existing, ...made]);
    made.push({ ...node, content, width: SEND_TO_CANVAS.width, height: SEND_TO_CANVAS.height });
  });
  return made;
}

// ---- files dropped from the system ----

export const MAX_DROP_FILE_BYTES = 52_428_800;
const IMAGE_EXT = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp"]);
const VIDEO_EXT = new Set(["mp4", "mov", "avi", "mkv", "webm"]);

export function droppedMediaKind(file: Pick<File, "name" | "type">): "image" | "video" | null {
  const ext = file.name.includes(".") ? (file.name.split(".").pop() ?? "").toLowerCase() : "";
  if (file.type.startsWith("image/") || IMAGE_EXT.has(ext)) return "image";
  if (file.type.startsWith("video/") || VIDEO_EXT.has(ext)) return "video";
  return null;
}

export function nodeNameFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  const base = dot > 0 ? name.slice(0, dot) : name;
  return base || "未命名文件";
}

/** File i of a drop goes 20 units right per file, a new row 20 lower after every 5. */
export function staggeredDropPoint(point: Point, i: number): Point {
  return { x: point.x + (i % 5) * 20, y: point.y + Math.floor(i / 5) * 20 };
}

export function fileDropNode(id: string, file: File, kind: "image" | "video", at: Point, blobUrl: string, assetId: string): NodeRecord {
  const common = { _originalSize: file.size, _blobUrl: blobUrl, _assetId: assetId };
  return {
    id,
    type: "input-image",
    x: at.x,
    y: at.y,
    width: kind === "image" ? 300 : 320,
    height: 200,
    content: blobUrl,
    prompt: file.name,
    nodeName: nodeNameFromFileName(file.name),
    settings: kind === "image" ? { mediaType: "image", ...common } : { mediaType: "video", videoFileName: file.name, ...common },
  };
}

export const localAssetId = (): string => `local_${Date.now()}_${randomBase36(8)}`;
