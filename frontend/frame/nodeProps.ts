// The members of NodeComponentProps that every node shares, built from the frame's state and
// operations. Services of later subsystems (model catalog, engine, libraries) stay absent.
import type { RefObject } from "react";
import { createInputQueries } from "../canvas/inputs";
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";
import type { ConnectionDragState } from "./connectionDrag";
import type { HistoryUpdate } from "./generationHistory";
import type { SharedNodeProps } from "./nodeDispatch";

type Updater<T> = T | ((current: T) => T);

export interface SharedNodePropsInput {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  view: CanvasView;
  isDark: boolean;
  canvasRef: RefObject<HTMLDivElement | null>;
  dataVersion: number;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  setNodes(update: Updater<NodeRecord[]>): void;
  setConnections(update: Updater<ConnectionRecord[]>): void;
  deleteNode(id: string): void;
  generateId(): string;
  setHistory(update: HistoryUpdate): void;
  setSelectedNodeId(id: string | null): void;
  activeDropdown: { nodeId: string; type: string } | null;
  setActiveDropdown(v: { nodeId: string; type: string } | null): void;
  promptLibraryEditorOpen: boolean;
  setPromptLibraryEditorOpen(v: Updater<boolean>): void;
  /** The frame's connection-drag state; without it bodies see no drag. */
  connectionDrag?: ConnectionDragState;
}

// One map for the page's life: nodes compare it by identity.
const NO_TIMERS: ReadonlyMap<string, unknown> = new Map();
const EMPTY_FORM = Object.freeze({ name: "", prompt: "" });
// Without a model catalog there is nothing to filter.
const keepModels = <T>(models: T[]): T[] => models;

export function buildSharedNodeProps(i: SharedNodePropsInput): SharedNodeProps {
  const queries = createInputQueries(i.connections, new Map(i.nodes.map((n) => [n.id, n])));
  return {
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
    getConnectedInputImages: queries.getConnectedInputImages,
    getOrderedInputItems: queries.getConnectedInputItems,
    connectingSource: i.connectionDrag?.connectingSource ?? null,
    connectingTarget: i.connectionDrag?.connectingTarget ?? null,
    connectingInputType: i.connectionDrag?.connectingInputType ?? null,
    ...(i.connectionDrag
      ? {
        setConnectingSource: i.connectionDrag.setConnectingSource,
        setConnectingTarget: i.connectionDrag.setConnectingTarget,
        setConnectingInputType: i.connectionDrag.setConnectingInputType,
        setMousePos: i.connectionDrag.setMousePos,
      }
      : {}),
    generationTimers: NO_TIMERS,
    activeDropdown: i.activeDropdown,
    setActiveDropdown: i.setActiveDropdown,
    promptLibraryCollapsed: false,
    promptLibraryEditorOpen: i.promptLibraryEditorOpen,
    setPromptLibraryEditorOpen: i.setPromptLibraryEditorOpen,
    promptLibraryForm: EMPTY_FORM,
    filterJimengModels: keepModels,
    apiConfigs: [],
    globalApiKey: "",
  };
}
