// Node dispatch: each node type registers its body and the members of NodeComponentProps it
// takes, so a subsystem plugs its bodies in without touching a central switch.
import { createContext, memo, useContext, type ComponentType, type RefObject } from "react";
import { isRegisteredNodeType } from "../canvas/nodeTypes";
import { installNodeDispatch, PlaceholderBody, type NodeBodyProps } from "../canvas/nodeBodies";
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";
import type { HistoryUpdate } from "./generationHistory";

export type RenderQuality = "high" | "medium" | "low";
type Updater<T> = T | ((current: T) => T);

export interface NodeComponentProps {
  node: NodeRecord;
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  isDark: boolean;
  view: CanvasView;
  viewZoom: number;
  canvasRef: RefObject<HTMLDivElement | null>;
  renderQuality: RenderQuality;
  dataVersion: number;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  setNodes(update: Updater<NodeRecord[]>): void;
  setConnections(update: Updater<ConnectionRecord[]>): void;
  deleteNode(id: string): void;
  generateId(): string;
  setHistory(update: HistoryUpdate): void;
  setSelectedNodeId(id: string | null): void;
  getConnectedInputImages(nodeId: string): string[];
  getOrderedInputItems(nodeId: string): unknown[];
  connectingSource: string | null;
  connectingTarget: string | null;
  connectingInputType: string | null;
  // Bodies start and finish drags from their own ports through these; absent without a frame.
  setConnectingSource?: (id: string | null) => void;
  setConnectingTarget?: (id: string | null) => void;
  setConnectingInputType?: (type: string | null) => void;
  /** Pointer position in canvas units. */
  setMousePos?: (p: { x: number; y: number }) => void;
  generationTimers: ReadonlyMap<string, unknown>;
  activeDropdown: { nodeId: string; type: string } | null;
  setActiveDropdown(v: { nodeId: string; type: string } | null): void;
  promptLibraryCollapsed: boolean;
  promptLibraryEditorOpen: boolean;
  setPromptLibraryEditorOpen(v: Updater<boolean>): void;
  promptLibraryForm: { name: string; prompt: string };
  filterJimengModels<T>(models: T[]): T[];
  // Services of later subsystems; absent until they land.
  apiConfigs?: unknown;
  globalApiKey?: string;
  apiStatus?: unknown;
  jimengSuperResUrl?: string;
  jimengSuperResApiKey?: string;
  generate?: (node: NodeRecord) => Promise<void>;
  generateChartBatch?: (request: unknown) => Promise<void>;
  characterLibrary?: unknown;
  klingSubjectLibrary?: unknown;
  promptLibrary?: unknown;
  chartArtStyles?: unknown;
  isDownloading?: boolean;
  downloadProgress?: unknown;
  isCompactMode?: boolean;
  shouldHideBorder?: boolean;
  onDoodleDrawingChange?: (nodeId: string | null) => void;
}

export interface NodeBodyDefinition {
  type: string;
  Body: ComponentType<Record<string, unknown>>;
  /** Members handed on besides node, isDark and updateNode. */
  props: readonly string[];
}

const BODIES = new Map<string, NodeBodyDefinition>();

export function registerNodeBody(def: NodeBodyDefinition): () => void {
  BODIES.set(def.type, def);
  return () => {
    if (BODIES.get(def.type) === def) BODIES.delete(def.type);
  };
}

export function nodeBodyDefinition(type: string): NodeBodyDefinition | undefined {
  return BODIES.get(type);
}

const ALWAYS_HIGH: ReadonlySet<string> = new Set([
  "gen-image", "gen-video", "motion-control", "preview", "storyboard-chart-node", "video-input", "video-analyze",
  "input-image", "rh-app", "rh-comfy", "jimeng-super-resolution",
]);

export function resolveRenderQuality(requested: RenderQuality | undefined, reductionEnabled: boolean, node: Pick<NodeRecord, "type" | "isGenerating">): RenderQuality {
  let q = requested ?? "high";
  if (!reductionEnabled || node.isGenerating) q = "high";
  if (q === "low" && ALWAYS_HIGH.has(node.type)) q = "high";
  return q;
}

const UPSTREAM_SENSITIVE: ReadonlySet<string> = new Set([
  "text-node", "gen-image", "gen-video", "motion-control", "generate-character-image", "generate-scene-image",
  "generate-character-video", "generate-scene-video", "custom-agent", "image-compare", "jimeng-super-resolution",
  "storyboard-node", "storyboard-chart-node", "table-editor-node", "rh-comfy", "rh-app", "inpaint-crop", "inpaint-stitch",
]);
const CHARACTER_OR_AGENT: ReadonlySet<string> = new Set([
  "generate-character-image", "generate-scene-image", "generate-character-video", "generate-scene-video", "custom-agent",
]);

// Members a body reads that the frame may replace (settings, catalog, keys, statuses,
// downloads, services): compared by identity so no body keeps a stale closure or value.
const IDENTITY_COMPARED = [
  "renderQuality", "apiConfigs", "globalApiKey", "apiStatus", "jimengSuperResUrl", "jimengSuperResApiKey", "generate",
  "generateChartBatch", "characterLibrary", "klingSubjectLibrary", "promptLibrary", "chartArtStyles", "isDownloading",
  "downloadProgress", "isCompactMode", "shouldHideBorder", "onDoodleDrawingChange",
] as const;

function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

const NODE_FIELDS = ["id", "type", "content", "prompt", "isGenerating", "errorMsg", "x", "y", "width", "height", "selectedPreviewImage"] as const;

function upstreamChanged(prev: NodeComponentProps, next: NodeComponentProps): boolean {
  if (prev.connections !== next.connections) return true;
  const before = new Map(prev.nodes.map((n) => [n.id, n]));
  const after = new Map(next.nodes.map((n) => [n.id, n]));
  for (const c of next.connections) {
    if (c.to !== next.node.id) continue;
    const a = before.get(c.from);
    const b = after.get(c.from);
    if (a === b) continue;
    if (!a || !b) return true;
    if (a.content !== b.content || a.selectedPreviewImage !== b.selectedPreviewImage || a.previewType !== b.previewType || a.prompt !== b.prompt) return true;
    if (!jsonEqual(a.previewMjImages, b.previewMjImages) || !jsonEqual(a.settings, b.settings)) return true;
  }
  return false;
}

/** True when the previous rendering may stay (the memo comparator of NodeContent). */
export function nodeContentPropsEqual(prev: NodeComponentProps, next: NodeComponentProps): boolean {
  const a = prev.node;
  const b = next.node;
  const types = [a.type, b.type];
  if (types.includes("local-save")) return false;
  if (next.promptLibraryEditorOpen) return false;
  if (prev.dataVersion !== next.dataVersion) return false;
  if (types.some((t) => UPSTREAM_SENSITIVE.has(t)) && upstreamChanged(prev, next)) return false;
  if ((types.includes("text-node") || a.type === "gen-image" || a.type === "gen-video") && prev.connections !== next.connections) return false;
  if (types.some((t) => CHARACTER_OR_AGENT.has(t)) && (prev.connections !== next.connections || prev.nodes !== next.nodes)) return false;
  if (types.includes("video-input") && (!jsonEqual(a.frames, b.frames) || !jsonEqual(a.selectedKeyframes, b.selectedKeyframes) || a.extractingFrames !== b.extractingFrames)) return false;
  if (NODE_FIELDS.some((f) => a[f] !== b[f]) || !jsonEqual(a.previewMjImages, b.previewMjImages) || !jsonEqual(a.settings, b.settings)) return false;
  if (prev.isDark !== next.isDark || prev.view.zoom !== next.view.zoom) return false;
  if (prev.connectingSource !== next.connectingSource || prev.connectingTarget !== next.connectingTarget || prev.connectingInputType !== next.connectingInputType) return false;
  if (prev.activeDropdown?.nodeId !== next.activeDropdown?.nodeId || prev.activeDropdown?.type !== next.activeDropdown?.type) return false;
  if (prev.promptLibraryCollapsed !== next.promptLibraryCollapsed || prev.promptLibraryEditorOpen !== next.promptLibraryEditorOpen) return false;
  if ((prev.promptLibraryEditorOpen || next.promptLibraryEditorOpen) && (prev.promptLibraryForm.name !== next.promptLibraryForm.name || prev.promptLibraryForm.prompt !== next.promptLibraryForm.prompt)) return false;
  return IDENTITY_COMPARED.every((k) => prev[k] === next[k]);
}

function NodeContentImpl(props: NodeComponentProps) {
  const def = nodeBodyDefinition(props.node.type);
  if (!def) {
    // Known types whose subsystem has not landed keep a labelled stand-in; unknown types draw nothing.
    return isRegisteredNodeType(props.node.type) ? <PlaceholderBody node={props.node} isDark={props.isDark} renderQuality={props.renderQuality} /> : null;
  }
  const handed: Record<string, unknown> = { node: props.node, isDark: props.isDark, updateNode: props.updateNode };
  const all = props as unknown as Record<string, unknown>;
  for (const member of def.props) handed[member] = all[member];
  const { Body } = def;
  return <Body {...handed} />;
}

export const NodeContent = memo(NodeContentImpl, nodeContentPropsEqual);

/** Everything of NodeComponentProps except the node itself and its quality, shared by all nodes. */
export type SharedNodeProps = Omit<NodeComponentProps, "node" | "renderQuality">;

export const FrameNodeContext = createContext<{ shared: SharedNodeProps; reductionEnabled: boolean } | null>(null);

/** What the node frame draws as a body: the dispatch, fed from the frame's context. */
export function FrameNodeBody({ node, isDark, renderQuality }: NodeBodyProps) {
  const frame = useContext(FrameNodeContext);
  if (!frame) return <PlaceholderBody node={node} isDark={isDark} renderQuality={renderQuality} />;
  return <NodeContent {...frame.shared} node={node} renderQuality={resolveRenderQuality(renderQuality, frame.reductionEnabled, node)} />;
}

installNodeDispatch(FrameNodeBody);
