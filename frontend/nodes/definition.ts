// What one node type is: the facts every layer from the canvas up reads, plus what only the
// frame's dispatch needs to draw its body.
import type { NodeTypeDefinition } from "../canvas/nodeTypes";
import type { QuickConnectOption } from "../canvas/types";

export interface NodeDefinition extends NodeTypeDefinition {
  /** Raised to "high" when the frame asks for "low" (panning, folded); "medium" is never raised. */
  readonly neverDrawnLow: boolean;
  /**
   * What its prompt preview in compact mode shows: the prompt and ordered input images of the node
   * feeding it, its own, or only its own picture; absent when it has none.
   */
  readonly promptPreview?: "upstream" | "own" | "picture";
  /** Members of NodeComponentProps (or made by the dispatch) its body takes besides node, isDark and updateNode. */
  readonly members: readonly string[];
}

/** Keeps the literal ids and member names, so the registry can derive NodeTypeId and tests can check members. */
export function defineNode<const D extends NodeDefinition>(definition: D): D {
  return definition;
}

export const quickConnectTo = (type: string, label: string): QuickConnectOption => ({ type, label });
