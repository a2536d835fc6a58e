// The drawing board a picture node opens: the board already fed by this node, else a new one
// placed to its right with the picture as its source.
import { createNode } from "../../canvas/nodeFactory";
import type { ConnectionRecord, NodeRecord } from "../../common/records";

export function connectedBoard(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord | undefined {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const c of connections) {
    if (c.from !== nodeId) continue;
    const to = byId.get(c.to);
    if (to?.type === "canvas-node") return to;
  }
  return undefined;
}

export function newBoard(source: NodeRecord, nodes: readonly NodeRecord[], generateId: () => string): { board: NodeRecord; connection: ConnectionRecord } {
  const board = createNode(generateId(), "canvas-node", source.x + source.width + 100, source.y, undefined, undefined, nodes);
  const canvasData: Record<string, unknown> = {
    strokes: [], maskStrokes: [], textElements: [], images: [], backgroundColor: "transparent", aspectRatio: "1:1",
    width: board.width, height: board.height,
  };
  if (source.content) canvasData.sourceImageUrl = source.content;
  board.settings = { ...board.settings, canvasData };
  return { board, connection: { id: generateId(), from: source.id, to: board.id } };
}
