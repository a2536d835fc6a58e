// The input queries over one node and connection list, built once per pair of lists.
import { createInputQueries } from "../canvas/inputs";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import type { NodeComponentProps } from "./nodeComponentProps";
import { createOrderedInputQueries } from "./orderedInputs";

export type QueryMember =
  | "getConnectedInputImages" | "getOrderedInputItems" | "getConnectedInputItems" | "getConnectedImageForInput"
  | "getConnectedTextForInput" | "getConnectedDirectorNodes" | "hasMultiImageSource" | "getConnectedVideoAnalyzeNode";
export type NodeInputQueries = Pick<NodeComponentProps, QueryMember>;

export const QUERY_MEMBERS: readonly QueryMember[] = [
  "getConnectedInputImages", "getOrderedInputItems", "getConnectedInputItems", "getConnectedImageForInput",
  "getConnectedTextForInput", "getConnectedDirectorNodes", "hasMultiImageSource", "getConnectedVideoAnalyzeNode",
];

export function buildNodeInputQueries(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeInputQueries {
  const nodesById = new Map(nodes.map((n) => [n.id, n]));
  const queries = createInputQueries(connections, nodesById);
  const ordered = createOrderedInputQueries(queries, nodesById);
  return {
    getConnectedInputImages: ordered.getConnectedInputImages,
    getOrderedInputItems: ordered.getOrderedInputItems,
    getConnectedInputItems: queries.getConnectedInputItems,
    getConnectedImageForInput: queries.getConnectedImageForInput,
    getConnectedTextForInput: queries.getConnectedTextForInput,
    getConnectedDirectorNodes: queries.getConnectedDirectorNodes,
    hasMultiImageSource: queries.hasMultiImageSource,
    getConnectedVideoAnalyzeNode: queries.getConnectedVideoAnalyzeNode,
  };
}

let cached: { nodes: readonly NodeRecord[]; connections: readonly ConnectionRecord[]; queries: NodeInputQueries } | null = null;

/** The queries over these lists; the last pair is remembered, so many callers share one build. */
export function inputQueriesOf(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeInputQueries {
  if (cached?.nodes !== nodes || cached.connections !== connections) cached = { nodes, connections, queries: buildNodeInputQueries(nodes, connections) };
  return cached.queries;
}
