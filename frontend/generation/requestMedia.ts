// Media preparation shared by every request family: references to blobs and request images.
import type { NodeRecord } from "../common/records";
import { blobToDataUrl } from "../media/blobs";
import { drawCanvasToImage, getBlobFromDataURL } from "../media/canvasRender";
import { compressImageForKling, compressImageForVidu } from "../media/compressors";
import { resolveMediaBlob } from "../media/mediaReferences";
import type { GenerationRequestInput } from "./runTypes";

/** The canvas the reference may be drawn from: without both lists no drawing board is rendered. */
export type RequestCanvas = Pick<GenerationRequestInput, "nodes" | "connections">;

const CANVAS_NODE_PREFIX = "canvas-node:";

const isBoard = (node: NodeRecord | undefined): node is NodeRecord => node?.type === "canvas-node" && Boolean(node.settings.canvasData);

async function renderBoard(board: NodeRecord): Promise<Blob> {
  const dataUrl = await drawCanvasToImage(board.settings.canvasData, board.width, board.height);
  if (!dataUrl) throw new Error("画板导出为空");
  return getBlobFromDataURL(dataUrl);
}

/** A drawing board fed by an input-image node whose content is the reference: the drawing over it. */
function boardOverImage(reference: string, { nodes, connections }: RequestCanvas): NodeRecord | undefined {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const source of nodes) {
    if (source.type !== "input-image" || source.content !== reference) continue;
    for (const c of connections) {
      const target = c.from === source.id ? byId.get(c.to) : undefined;
      if (isBoard(target)) return target;
    }
  }
  return undefined;
}

export async function toRequestBlob(reference: string, canvas: Partial<RequestCanvas>): Promise<Blob> {
  const { nodes, connections } = canvas;
  if (!nodes || !connections) return resolveMediaBlob(reference);
  if (reference.startsWith(CANVAS_NODE_PREFIX)) {
    const id = reference.slice(CANVAS_NODE_PREFIX.length);
    try {
      const board = nodes.find((n) => n.id === id);
      if (!isBoard(board)) throw new Error(`画板节点不存在或没有内容: ${id}`);
      return await renderBoard(board);
    } catch (e) {
      console.error("[Generation] 导出画板失败:", e);
      throw e;
    }
  }
  const board = boardOverImage(reference, { nodes, connections });
  if (board) {
    try {
      return await renderBoard(board);
    } catch (e) {
      console.warn("[Generation] 导出画板失败，使用原始图片:", e);
    }
  }
  return resolveMediaBlob(reference);
}

/** Data and web URLs unchanged; anything else as a data URL. */
export async function toRequestImage(reference: string, canvas: Partial<RequestCanvas>): Promise<string> {
  if (reference.startsWith("data:") || reference.startsWith("http://") || reference.startsWith("https://")) return reference;
  return blobToDataUrl(await toRequestBlob(reference, canvas));
}

/** The Base64 part of a data URL: the text between its first and second comma, trimmed. */
export function stripDataUrlPrefix(text: string): string {
  const trimmed = text.trim();
  const comma = trimmed.indexOf(",");
  if (comma < 0) return trimmed;
  const next = trimmed.indexOf(",", comma + 1);
  const part = trimmed.slice(comma + 1, next < 0 ? undefined : next).trim();
  return part || trimmed;
}

/** Request image then the Kling compressor (Kling 2.5 Turbo, 2.6, 3.0). */
export async function toKlingImage(reference: string, canvas: Partial<RequestCanvas>): Promise<string> {
  return compressImageForKling(await toRequestImage(reference, canvas));
}

/** Request image then the Vidu compressor. */
export async function toViduImage(reference: string, canvas: Partial<RequestCanvas>): Promise<string> {
  return compressImageForVidu(await toRequestImage(reference, canvas));
}
