// Pictures entering the board from its input-image nodes and leaving it for the ones it feeds.
import { useEffect, useRef } from "react";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";
import { createNode } from "../../canvas/nodeFactory";
import { compressImageForCanvas } from "../../media";
import { drawCanvasToImage, getBlobFromDataURL } from "../../media/canvasRender";
import { loadImageElement } from "../../media/imageCanvas";
import { saveFileAs } from "../../shell/saveFile";
import { hasContent, importedPicture, layersOf, TOOLBAR_HEIGHT, type CanvasData, type Imported } from "./boardModel";

const TAG = "[CanvasNode]";
const INPUT = "input-image";

interface LinkDeps {
  node: NodeRecord;
  nodes: readonly NodeRecord[];
  connections: readonly ConnectionRecord[];
  board: () => CanvasData;
  write: (next: CanvasData) => void;
  updateNode: (id: string, patch: Partial<NodeRecord>) => void;
}

/** The input-image nodes feeding the board, in connection order. */
export function upstreamInputs(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): { connection: ConnectionRecord; source: NodeRecord }[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return connections
    .filter((c) => c.to === id)
    .map((c) => ({ connection: c, source: byId.get(c.from) }))
    .filter((x): x is { connection: ConnectionRecord; source: NodeRecord } => x.source?.type === INPUT);
}

async function importOne(src: string, inputId: string, position: number, boardW: number, boardH: number, d: CanvasData, ms: number): Promise<Imported | null> {
  let picture = src;
  try {
    picture = await compressImageForCanvas(src);
  } catch (e) {
    console.warn(`${TAG} 图片压缩失败，使用原图:`, e);
  }
  try {
    const img = await loadImageElement(picture, { timeoutMs: 30_000 });
    if (!(img.naturalWidth > 0 && img.naturalHeight > 0)) throw new Error("图片没有尺寸");
    return importedPicture(picture, img.naturalWidth, img.naturalHeight, inputId, position, boardW, boardH, layersOf(d), ms);
  } catch (e) {
    console.error(`${TAG} 导入图片失败:`, inputId, e);
    return null;
  }
}

/** Each connected input's picture once per connection; one write per pass. */
export function useUpstreamPictures({ node, nodes, connections, board, write }: LinkDeps): void {
  const seen = useRef(new Set<string>());
  const inputs = upstreamInputs(node.id, nodes, connections);
  const key = inputs.map((i) => `${i.connection.id}:${i.source.content ? 1 : 0}`).join(",");
  useEffect(() => {
    const live = new Set(inputs.map((i) => i.connection.id));
    for (const id of seen.current) if (!live.has(id)) seen.current.delete(id);
    const fresh = inputs.map((i, position) => ({ ...i, position })).filter((i) => i.source.content && !seen.current.has(i.connection.id));
    if (fresh.length === 0) return;
    for (const f of fresh) seen.current.add(f.connection.id);
    const ms = Date.now();
    const d = board();
    const w = node.width;
    const h = node.height - TOOLBAR_HEIGHT;
    void Promise.all(fresh.map((f) => importOne(f.source.content, f.source.id, f.position, w, h, d, ms))).then((got) => {
      const ok = got.filter((g): g is Imported => g !== null);
      if (ok.length === 0) return;
      const now = board();
      write({ ...now, images: [...now.images, ...ok.map((g) => g.image)], layers: [...layersOf(now), ...ok.map((g) => g.layer)] });
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` stands for the inputs and their content
  }, [key]);
}

/** A newly connected input-image node below the board gets the board rendered at 1024 pixels. */
export function useDownstreamRendering({ node, connections, nodes, board, updateNode }: LinkDeps): void {
  const seen = useRef<Set<string> | null>(null);
  const targets = connections.filter((c) => c.from === node.id && nodes.find((n) => n.id === c.to)?.type === INPUT);
  const key = targets.map((c) => c.id).join(",");
  useEffect(() => {
    const live = new Set(targets.map((c) => c.id));
    // Connections present when the board mounts are not new.
    if (seen.current === null) {
      seen.current = live;
      return;
    }
    const fresh = targets.filter((c) => !seen.current!.has(c.id));
    seen.current = live;
    const d = board();
    if (fresh.length === 0 || !hasContent(d)) return;
    void drawCanvasToImage(d, node.width, node.height, false, false)
      .then((png) => {
        if (!png) throw new Error("无法绘制画板");
        for (const c of fresh) updateNode(c.to, { content: png });
      })
      .catch((e: unknown) => console.error(`${TAG} 渲染画板失败:`, e));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` stands for the outgoing connections
  }, [key]);
}

export interface ExportDeps {
  node: NodeRecord;
  data: CanvasData;
  nodes: readonly NodeRecord[];
  generateId: () => string;
  appendNode: (n: NodeRecord) => void;
}

/** Saves the board at its own size and places it as a new input-image node to the right. */
export async function exportBoard({ node, data, nodes, generateId, appendNode }: ExportDeps): Promise<void> {
  try {
    const png = await drawCanvasToImage(data, node.width, node.height, false, true);
    if (!png) throw new Error("无法绘制画板");
    const blob = await getBlobFromDataURL(png);
    await saveFileAs(`canvas-${node.id}.png`, new Uint8Array(await blob.arrayBuffer()), { name: "PNG 图片", mimeType: "image/png", extension: ".png" });
    const made = createNode(generateId(), INPUT, node.x + node.width + 60, node.y, undefined, { ratio: data.aspectRatio || "1:1" }, nodes);
    appendNode({ ...made, content: png });
  } catch (e) {
    console.error(`${TAG} 导出失败:`, e);
  }
}
