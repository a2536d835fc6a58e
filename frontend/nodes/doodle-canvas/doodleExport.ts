// A doodle becomes a picture in the asset store and a new image input node beside the board.
import { createNode } from "../../canvas/nodeFactory";
import type { NodeRecord } from "../../common/records";
import { assetStore } from "../../media/assetStore";
import { drawCanvasToImage, getBlobFromDataURL } from "../../media/canvasRender";
import type { Setter } from "../../editor/types";
import { exportCanvasData, type DoodleStroke } from "./doodleModel";

export const EXPORT_GAP = 60;

export interface DoodleExportDeps {
  generateId(): string;
  nodes: readonly NodeRecord[];
  setNodes: Setter<NodeRecord[]>;
}

async function keepInAssetStore(dataUrl: string, nodeId: string): Promise<{ content: string; assetId: string | null }> {
  let content = dataUrl;
  let assetId: string | null = null;
  try {
    const id = `doodle_${Date.now()}_${nodeId}`;
    const blob = await getBlobFromDataURL(dataUrl);
    if (await assetStore.saveBlobAsset(id, blob, dataUrl)) {
      assetId = id;
      content = (await assetStore.getAssetUrl(id)) ?? dataUrl;
    }
  } catch (e) {
    // The picture still reaches the canvas, only not through the store.
    console.warn("[DoodleCanvasNodeInline] 存入素材库失败，使用原图:", e);
  }
  return { content, assetId };
}

/** The new node, or null when there was nothing to export. Failures are logged, never thrown. */
export async function exportDoodle(node: NodeRecord, strokes: readonly DoodleStroke[], background: string, size: { width: number; height: number }, deps: DoodleExportDeps): Promise<NodeRecord | null> {
  if (strokes.length === 0) return null;
  try {
    const dataUrl = await drawCanvasToImage(exportCanvasData(strokes, background, size.width, size.height), size.width, size.height, false, true);
    if (!dataUrl) return null;
    const { content, assetId } = await keepInAssetStore(dataUrl, node.id);
    const base = createNode(deps.generateId(), "input-image", node.x + node.width + EXPORT_GAP, node.y, undefined, { mediaType: "image" }, deps.nodes);
    const made: NodeRecord = { ...base, content, settings: { ...base.settings, mediaType: "image", _blobUrl: content }, ...(assetId ? { _contentAssetId: assetId } : {}) };
    deps.setNodes((prev) => [...prev, made]);
    return made;
  } catch (e) {
    console.error("[DoodleCanvasNodeInline] 导出失败:", e);
    return null;
  }
}
