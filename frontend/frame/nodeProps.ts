// The members of NodeComponentProps that every node shares, built from the frame's state and
// operations. Services of later subsystems are handed on when the frame has them, else absent.
import { createInputQueries } from "../canvas/inputs";
import type { ConnectionDragState } from "./connectionDrag";
import { PASSED_THROUGH_MEMBERS, type NodeComponentProps, type PassedThroughMember, type SharedNodeProps } from "./nodeComponentProps";
import { createOrderedInputQueries } from "./orderedInputs";
import type { PromptLibraryEditorState } from "./promptLibraryEditor";

type FrameMember =
  | "nodes" | "connections" | "view" | "isDark" | "canvasRef" | "dataVersion" | "updateNode" | "setNodes" | "setConnections" | "deleteNode"
  | "generateId" | "setHistory" | "setSelectedNodeId" | "activeDropdown" | "setActiveDropdown";

export type SharedNodePropsInput = Pick<NodeComponentProps, FrameMember> &
  Partial<Pick<NodeComponentProps, PassedThroughMember>> & {
    connectionDrag: ConnectionDragState;
    promptLibraryEditor: PromptLibraryEditorState;
    /** Nodes shown in compact mode; each body reads its own flag from it. */
    compactModeIds?: ReadonlySet<string>;
    /** Prebuilt for the current lists (see buildNodeInputQueries); built here when absent. */
    queries?: NodeInputQueries;
  };

// One map for the page's life: nodes compare it by identity.
const NO_TIMERS: ReadonlyMap<string, ReturnType<typeof setTimeout>> = new Map();
// Without a model catalog there is nothing to filter.
const keepModels = <T>(models: T[]): T[] => models;

type QueryMember =
  | "getConnectedInputImages" | "getOrderedInputItems" | "getConnectedInputItems" | "getConnectedImageForInput"
  | "getConnectedTextForInput" | "getConnectedDirectorNodes" | "hasMultiImageSource" | "getConnectedVideoAnalyzeNode";
export type NodeInputQueries = Pick<NodeComponentProps, QueryMember>;

/**
 * The input queries over one node and connection list. Bodies compare them by identity, so the
 * frame builds them once per list change: a pan, a theme flip or a dropdown must not renew them.
 */
export function buildNodeInputQueries(nodes: NodeComponentProps["nodes"], connections: NodeComponentProps["connections"]): NodeInputQueries {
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

export function buildSharedNodeProps(i: SharedNodePropsInput): SharedNodeProps {
  const queries = i.queries ?? buildNodeInputQueries(i.nodes, i.connections);
  const drag = i.connectionDrag;
  const editor = i.promptLibraryEditor;
  const shared: SharedNodeProps = {
    nodes: i.nodes,
    connections: i.connections,
    isDark: i.isDark,
    view: i.view,
    viewZoom: i.view.zoom,
    canvasRef: i.canvasRef,
    dataVersion: i.dataVersion,
    updateNode: i.updateNode,
    setNodes: i.setNodes,
    setConnections: i.setConnections,
    deleteNode: i.deleteNode,
    generateId: i.generateId,
    setHistory: i.setHistory,
    setSelectedNodeId: i.setSelectedNodeId,
    ...queries,
    connectingSource: drag.connectingSource,
    connectingTarget: drag.connectingTarget,
    connectingInputType: drag.connectingInputType,
    setConnectingSource: drag.setConnectingSource,
    setConnectingTarget: drag.setConnectingTarget,
    setConnectingInputType: drag.setConnectingInputType,
    setMousePos: drag.setMousePos,
    generationTimers: NO_TIMERS,
    activeDropdown: i.activeDropdown,
    setActiveDropdown: i.setActiveDropdown,
    promptLibraryCollapsed: editor.promptLibraryCollapsed,
    setPromptLibraryCollapsed: editor.setPromptLibraryCollapsed,
    promptLibraryForm: editor.promptLibraryForm,
    setPromptLibraryForm: editor.setPromptLibraryForm,
    filterJimengModels: keepModels,
  };
  if (i.compactModeIds) shared.compactModeIds = i.compactModeIds;
  const out = shared as unknown as Record<string, unknown>;
  const given = i as unknown as Record<string, unknown>;
  for (const member of PASSED_THROUGH_MEMBERS) if (given[member] !== undefined) out[member] = given[member];
  return shared;
}
