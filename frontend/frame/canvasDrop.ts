// Drops onto the canvas: media files from the system and the JSON payloads of the history panel
// and the reference browser.
import type { DragEvent as ReactDragEvent } from "react";
import { generateId } from "../common/ids";
import type { NodeRecord, Point } from "../canvas/types";
import type { HistoryItem } from "./generationHistory";
import {
  droppedMediaKind, fileDropNode, historyDropNode, isAllowedDropAddress, localAssetId, MAX_DROP_FILE_BYTES,
  parseCanvasDropPayload, staggeredDropPoint, type MediaStore,
} from "./placement";

export interface CanvasDropDeps {
  nodes(): readonly NodeRecord[];
  appendNodes(nodes: readonly NodeRecord[]): void;
  setSelectedNodeId(id: string | null): void;
  store: MediaStore & { getAssetBlob(id: string): Promise<Blob | null> };
  /** Resolves a reference-browser item to an address it can be inserted with. */
  poseInsertUrl?(itemId: string): Promise<string | null>;
}

const isInside = (n: NodeRecord, p: Point) => p.x >= n.x && p.x <= n.x + n.width && p.y >= n.y && p.y <= n.y + n.height;

/** Image and video files become image-input nodes at once; the files are copied into the asset store behind them. */
export function dropFiles(files: readonly File[], at: Point, deps: CanvasDropDeps): NodeRecord[] {
  const made: NodeRecord[] = [];
  const tooLarge = files.filter((f) => f.size > MAX_DROP_FILE_BYTES);
  if (tooLarge.length) console.warn("[FileDropHandler] 以下文件超过 50MB 限制，将被跳过：", tooLarge.map((f) => f.name));
  files
    .filter((f) => f.size <= MAX_DROP_FILE_BYTES)
    .forEach((file) => {
      const kind = droppedMediaKind(file);
      if (!kind) return;
      const blobUrl = URL.createObjectURL(file);
      const assetId = localAssetId();
      made.push(fileDropNode(generateId(), file, kind, staggeredDropPoint(at, made.length), blobUrl, assetId));
      deps.store.saveBlobAsset(assetId, file, `file://local/${encodeURIComponent(file.name)}`, "local").then(
        (ok) => ok || console.warn("[FileDropHandler] 素材保存失败:", file.name),
        (e: unknown) => console.error(`[FileDropHandler] Failed to process file ${file.name}:`, e),
      );
    });
  deps.appendNodes(made);
  if (made[0]) deps.setSelectedNodeId(made[0].id);
  return made;
}

async function historyContent(item: HistoryItem, store: CanvasDropDeps["store"]): Promise<{ content: string; assetId: string | null } | null> {
  const url = item.url;
  if (typeof url === "string" && url.startsWith("blob:")) {
    try {
      const blob = await (await fetch(url)).blob();
      return { content: URL.createObjectURL(blob), assetId: null };
    } catch (e) {
      console.warn("[App] Blob fetch failed, trying assetStore:", e);
      const assetId = item._assetId || item.id;
      try {
        const blob = await store.getAssetBlob(assetId);
        if (blob) return { content: URL.createObjectURL(blob), assetId };
      } catch (err) {
        console.warn("[App] assetStore fallback failed:", err);
      }
    }
  }
  return isAllowedDropAddress(url) ? { content: url, assetId: null } : null;
}

export async function handleCanvasDrop(e: ReactDragEvent, at: Point, deps: CanvasDropDeps): Promise<void> {
  const target = e.target as Element | null;
  if (target?.closest?.("[data-rh-upload-zone]")) return;
  const files = Array.from(e.dataTransfer?.files ?? []);
  if (files.length) {
    e.preventDefault();
    dropFiles(files, at, deps);
    return;
  }
  const payload = parseCanvasDropPayload(e.dataTransfer?.getData("application/json") ?? "");
  if (!payload) return;
  if (payload.type === "history-item") {
    if (deps.nodes().some((n) => n.type === "storyboard-node" && isInside(n, at))) return;
    e.preventDefault();
    e.stopPropagation();
    try {
      const got = await historyContent(payload.item, deps.store);
      if (!got) return;
      deps.appendNodes([historyDropNode(generateId(), payload.item, at, got.content, got.assetId)]);
    } catch (err) {
      console.error("[App] Failed to handle history drop:", err);
    }
    return;
  }
  e.preventDefault();
  e.stopPropagation();
  const url = await deps.poseInsertUrl?.(payload.itemId);
  if (!isAllowedDropAddress(url)) return;
  const node: NodeRecord = {
    ...historyDropNode(generateId(), { id: payload.itemId }, at, url, null),
    nodeName: payload.title,
    settings: {},
  };
  deps.appendNodes([node]);
}
