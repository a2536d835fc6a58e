// Cuts a Midjourney four-image grid of a history item again: the pieces go into the asset store,
// the item and the preview nodes its source node feeds show them.
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { assetStore, downloadWithFallback, split2x2Image, type Piece } from "../media";
import { isHttpUrl } from "../media/blobs";
import { errorText, isDesktop } from "../shell";
import type { HistoryItem, HistoryUpdate } from "./generationHistory";
import type { NodesUpdate } from "./klingO1Events";

export const MJ_DOWNLOAD_TIMEOUT_MS = 60_000;
const TAG = "[handleRefreshMjImage]";

/** The part of the frame's toast list this action uses. */
export interface RefreshToasts {
  loading(message: string): string;
  updateToast(id: string, fields: { type: "success" | "error"; message: string; duration?: number }): void;
  error(message: string): unknown;
}

export interface MjRefreshDeps {
  toast: RefreshToasts;
  setHistory: (update: HistoryUpdate) => void;
  setNodes: NodesUpdate;
  /** The connections at the moment the pieces are ready. */
  connections: () => readonly ConnectionRecord[];
  assets?: { saveBlobAsset(id: string, blob: Blob, remoteUrl: string): Promise<boolean>; getAssetUrl(id: string): Promise<string | null> };
  download?: (url: string, timeoutMs: number) => Promise<Blob>;
  split?: (url: string) => Promise<Piece[]>;
  desktop?: () => boolean;
}

// Result toasts go away by themselves; the loading toast they replace had no time limit.
const RESULT_TOAST_MS = 4000;

export const mjSplitAssetId = (itemId: string, index: number): string => `mj_${itemId}_split_${index}`;

const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v.length > 0;

export function mjRefreshSource(item: HistoryItem): string | null {
  // An empty original address is no source: the item's own address still is.
  if (nonEmptyText(item.mjOriginalUrl)) return item.mjOriginalUrl;
  return nonEmptyText(item.url) ? item.url : null;
}

async function storePiece(piece: Piece, assetId: string, source: string, assets: NonNullable<MjRefreshDeps["assets"]>, index: number): Promise<string> {
  if (!piece.url.startsWith("blob:")) return piece.url;
  try {
    const blob = await (await fetch(piece.url)).blob();
    if (!(await assets.saveBlobAsset(assetId, blob, source))) throw new Error("资源库保存失败");
    const stored = await assets.getAssetUrl(assetId);
    if (!stored) throw new Error("资源库没有返回地址");
    // The store hands out its own address for the same bytes; the piece's is no longer needed.
    if (stored !== piece.url) URL.revokeObjectURL(piece.url);
    return stored;
  } catch (e) {
    console.warn(`${TAG} ⚠️ 保存切片 ${index} 失败:`, e);
    return piece.url;
  }
}

export async function refreshMjImage(item: HistoryItem, deps: MjRefreshDeps): Promise<void> {
  const { toast, assets = assetStore, download = downloadWithFallback, split = split2x2Image, desktop = isDesktop } = deps;
  const source = mjRefreshSource(item);
  if (!source) {
    console.warn(`${TAG} 无效的MJ图片项：缺少有效的URL`);
    toast.error("无法刷新：缺少原始图片URL");
    return;
  }
  const toastId = toast.loading("正在重新裁切MJ图片...");
  let tempUrl: string | null = null;
  try {
    let input = source;
    if (desktop() && isHttpUrl(source)) {
      try {
        tempUrl = URL.createObjectURL(await download(source, MJ_DOWNLOAD_TIMEOUT_MS));
        input = tempUrl;
      } catch (e) {
        console.warn(`${TAG} 下载原图失败，改用原始地址:`, errorText(e));
      }
    }

    const pieces = await split(input);
    if (!pieces.length) throw new Error("裁切失败：未生成任何图片");

    const urls: string[] = [];
    for (const [i, piece] of pieces.entries()) urls.push(await storePiece(piece, mjSplitAssetId(item.id, i), source, assets, i));
    const first = urls[0];

    deps.setHistory((items) =>
      items.map((h) =>
        h.id === item.id
          ? { ...h, url: first, mjImages: urls, _mjAssetIds: urls.map((_, i) => mjSplitAssetId(item.id, i)), selectedMjImageIndex: 0, mjNeedsSplit: false, mjOriginalUrl: source }
          : h,
      ),
    );

    const from = item.sourceNodeId;
    if (from && first) {
      const fed = new Set(deps.connections().filter((c) => c.from === from).map((c) => c.to));
      if (fed.size) {
        const update = (n: NodeRecord): NodeRecord =>
          fed.has(n.id) && n.type === "preview" ? { ...n, content: first, previewMjImages: urls, selectedPreviewImage: first } : n;
        deps.setNodes((nodes) => nodes.map(update));
      }
    }

    console.log(`${TAG} 重新裁切完成:`, item.id, urls.length);
    toast.updateToast(toastId, { type: "success", message: "刷新成功", duration: RESULT_TOAST_MS });
  } catch (e) {
    console.error(`${TAG} 刷新失败:`, e);
    const message = e instanceof Error ? e.message : typeof e === "string" ? e : "";
    toast.updateToast(toastId, { type: "error", message: `刷新失败: ${message || "未知错误"}`, duration: RESULT_TOAST_MS });
  } finally {
    if (tempUrl) URL.revokeObjectURL(tempUrl);
  }
}
