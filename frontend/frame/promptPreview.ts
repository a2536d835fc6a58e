// What the prompt preview of a compact node shows: the prompt that made its picture and the
// pictures that went into it.
import { createOrderedInputQueries } from "../editor/orderedInputs";
import { createInputQueries } from "../canvas/inputs";
import type { ConnectionRecord, NodeRecord, Rect } from "../canvas/types";
import { nodeDefinition } from "../nodes/registry";

export interface PromptPreviewState {
  visible: boolean;
  prompt: string;
  inputImageUrls: string[];
  anchorBounds: Rect;
}

export const HIDDEN_PROMPT_PREVIEW: PromptPreviewState = Object.freeze({
  visible: false,
  prompt: "",
  inputImageUrls: [],
  anchorBounds: Object.freeze({ x: 0, y: 0, width: 0, height: 0 }),
}) as PromptPreviewState;

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function promptOf(n: NodeRecord): string {
  return text(n.prompt).trim() || text(n.settings.prompt).trim();
}

/** A node's connected input images, in the order the user arranged when that order still fits. */
export function orderedInputImages(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return createOrderedInputQueries(createInputQueries(connections, byId), byId).getConnectedInputImages(nodeId);
}

/** The preview's prompt and pictures for a node, or null for a type that has none. */
export function derivePromptPreview(
  nodeId: string,
  nodes: readonly NodeRecord[],
  connections: readonly ConnectionRecord[],
): { prompt: string; inputImageUrls: string[] } | null {
  const node = nodes.find((n) => n.id === nodeId);
  if (!node) return null;
  switch (nodeDefinition(node.type)?.promptPreview) {
    case "upstream": {
      const sourceId = connections.find((c) => c.to === nodeId)?.from;
      const source = sourceId ? nodes.find((n) => n.id === sourceId) : undefined;
      if (!source) return { prompt: "", inputImageUrls: [] };
      return { prompt: promptOf(source), inputImageUrls: orderedInputImages(source.id, nodes, connections) };
    }
    case "own":
      return { prompt: promptOf(node), inputImageUrls: orderedInputImages(node.id, nodes, connections) };
    case "picture": {
      const url = text(node.content) || text(node.settings.imageUrl);
      return { prompt: "", inputImageUrls: url ? [url] : [] };
    }
    case undefined:
      return null;
  }
}
