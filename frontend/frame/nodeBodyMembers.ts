// Which members of NodeComponentProps each node type's body receives besides node, isDark and
// updateNode, as the type's definition lists them. A body registered without its own list gets
// the one here; the memo comparator reads the same list, so a body is re-rendered when anything
// it reads is replaced.
import { NODE_DEFINITIONS } from "../nodes/registry";
import type { NodeComponentProps } from "./nodeComponentProps";

export const NODE_BODY_MEMBERS: Readonly<Record<string, readonly string[]>> = Object.fromEntries(NODE_DEFINITIONS.map((d) => [d.type, d.members]));

/**
 * Members made by the dispatch for one body, and the members of NodeComponentProps each is
 * built from (compared in their place).
 */
const DERIVED = {
  onDownload: ["onDownloadFile"],
  onDrawingChange: ["onDoodleDrawingChange"],
  onGenerateFromUpstream: ["connections", "updateNode", "setNodes", "setConnections", "generateId", "getConnectedInputImages", "generate", "generateChartBatch", "chartArtStyles"],
} as const satisfies Readonly<Record<string, readonly (keyof NodeComponentProps)[]>>;

export const DERIVED_MEMBERS: Readonly<Record<string, readonly string[]>> = DERIVED;
export type DerivedMember = keyof typeof DERIVED;
