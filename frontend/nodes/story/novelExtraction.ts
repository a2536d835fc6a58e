// The extraction node the novel input's button adds beside it, and the connection into it.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { uniqueNodeId } from "./storyIds";

export const NOVEL_LIMIT = 10_000;

/** "9,999/10,000": the stored length against the limit. */
export function novelCounter(length: number): string {
  return `${length.toLocaleString("en-US")}/${NOVEL_LIMIT.toLocaleString("en-US")}`;
}

export function extractionFor(
  novel: NodeRecord, text: string, model: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], now: number = Date.now(),
): { node: NodeRecord; connection: ConnectionRecord } {
  const node: NodeRecord = {
    id: uniqueNodeId("node-", new Set(nodes.map((n) => n.id)), now),
    type: "extract-characters-scenes",
    // Its centre stands 100 px right of the novel's right edge.
    x: novel.x + novel.width + 100 - 200,
    y: novel.y + novel.height / 2 - 200,
    width: 400,
    height: 500,
    content: "",
    prompt: "",
    nodeName: "提取角色场景",
    settings: { model, content: text },
  };
  const connection: ConnectionRecord = { id: uniqueNodeId("conn-", new Set(connections.map((c) => c.id)), now), from: novel.id, to: node.id };
  return { node, connection };
}
