// What the node dispatch hands a node body: one record type, used by the dispatch that builds
// it per node and the bodies that read it.
import type { MutableRefObject, RefObject } from "react";
import type { InputItem } from "../canvas/inputs";
import type { ApiStatus, ModelConfig } from "../common/modelConfig";
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";
import type { OutpaintPosition } from "../media/outpaint";
import type {
  ActiveDropdown, ConnectionDragState, HistoryItem, HistoryUpdate, LibraryEntry, LightboxItem, PromptLibraryForm, PromptTemplate, RenderQuality, RhAppToSave, RhWorkflowToSave, Setter,
} from "./types";

export type { ActiveDropdown, LightboxItem, PromptLibraryForm, RenderQuality, Setter, Updater } from "./types";

export type { ApiStatus, ModelConfig } from "../common/modelConfig";

// Records of subsystems that have not landed yet: the fields this frame relies on, open for the rest.

/**
 * The expand tool's run: the result URLs, or null when nothing came back. The engine's runner has
 * this shape; it is spelled out here because the editor sits below the engine.
 */
/** A refresh of one history item's task, written into the item as it ends; it never throws. */
export type RefreshTask = (item: HistoryItem) => Promise<void>;

export type RunExpandImage = (
  imageUrl: string, ratio: string, prompt: string, config: ModelConfig, scale?: number, scaleW?: number, scaleH?: number, resolution?: string,
  anchor?: OutpaintPosition,
) => Promise<string[] | null>;

export interface ChartArtStyle {
  id: string;
  prompt: string;
  name?: string;
  label?: string;
  /** "cinematic", "stylized" or "custom". */
  category?: string;
}

export interface ChartBatchCell {
  id: string;
  prompt: string;
}

export interface ChartBatchRequest {
  nodeId: string;
  cells: ChartBatchCell[];
  model: string;
  ratio: string;
  resolution: string;
  refImages: string[];
  connections: ConnectionRecord[];
  nodes: NodeRecord[];
  updateNode: NodeComponentProps["updateNode"];
  setNodes: Setter<NodeRecord[]>;
  setConnections: Setter<ConnectionRecord[]>;
  generateId: () => string;
  gridRows: number;
  gridCols: number;
  /** The preview to fill when it is connected; else the first connected one, else a new one. */
  targetPreviewId?: string;
  /** The grid positions the cells fill; the rest of the preview's grid stays. */
  cellIndices?: number[];
}

export interface ChatAttachment {
  name: string;
  type: string;
  content: string;
  isImage: boolean;
  isVideo: boolean;
  isAudio: boolean;
  fileExt: string;
}

/** A context menu opened on one node at a screen point. */
export interface NodeContextMenuState {
  visible: boolean;
  x: number;
  y: number;
  nodeId: string;
  [field: string]: unknown;
}

export interface DownloadProgress {
  current: number;
  total: number;
}

/** Besides the drag state of a connection (the members of ConnectionDragState). */
export interface NodeComponentProps extends ConnectionDragState {
  node: NodeRecord;
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  isDark: boolean;
  view: CanvasView;
  viewZoom: number;
  canvasRef: RefObject<HTMLDivElement | null>;
  renderQuality: RenderQuality;
  /** Raised by 1 after every change of the node list. */
  dataVersion: number;

  updateNode(id: string, patch: Partial<NodeRecord>): void;
  setNodes: Setter<NodeRecord[]>;
  setConnections: Setter<ConnectionRecord[]>;
  deleteNode(id: string): void;
  generateId(): string;
  setHistory(update: HistoryUpdate): void;
  setSelectedNodeId(id: string | null): void;

  getConnectedInputImages(nodeId: string): string[];
  getConnectedInputItems(nodeId: string): InputItem[];
  getOrderedInputItems(nodeId: string): InputItem[];
  getConnectedImageForInput(nodeId: string, port: string): string | null;
  getConnectedTextForInput(nodeId: string, port: string): string | null;
  getConnectedDirectorNodes(nodeId: string): NodeRecord[];
  hasMultiImageSource(nodeId: string): boolean;
  getConnectedVideoAnalyzeNode(nodeId: string): NodeRecord | null;


  generationTimers: ReadonlyMap<string, ReturnType<typeof setTimeout>>;
  activeDropdown: ActiveDropdown | null;
  setActiveDropdown(v: ActiveDropdown | null): void;

  promptLibraryCollapsed: boolean;
  setPromptLibraryCollapsed: Setter<boolean>;
  promptLibraryForm: PromptLibraryForm;
  setPromptLibraryForm: Setter<PromptLibraryForm>;
  /** This node's setting `promptLibraryEditorOpen`. */
  promptLibraryEditorOpen: boolean;
  setPromptLibraryEditorOpen: Setter<boolean>;

  /** The model-list filter: answers the list unchanged. */
  filterJimengModels<T>(models: T[]): T[];
  isCompactMode: boolean;

  // Services of later subsystems: absent until the frame has them.
  apiConfigs?: ModelConfig[];
  globalApiKey?: string;
  apiStatus?: Readonly<Record<string, ApiStatus>>;
  jimengSuperResUrl?: string;
  jimengSuperResApiKey?: string;
  generate?: (node: NodeRecord) => Promise<void>;
  /** The music node's own continuation task, polled to its songs. */
  continueMusic?: (node: NodeRecord, taskId: string) => Promise<void>;
  generateChartBatch?: (request: ChartBatchRequest) => Promise<void>;
  runExpandImage?: RunExpandImage;
  /** The task refresh: one query for one history item's task; failures end in the item. */
  handleRefreshVideo?: RefreshTask;
  handleRefreshAudio?: RefreshTask;
  handleRefreshComfyTask?: RefreshTask;
  handleRefreshNanoBanana?: RefreshTask;
  getDurationsForModel?: (modelId: string, resolution?: string) => string[];
  getDefaultDurationForModel?: (modelId: string) => string;
  isGrokVideoModel?: (modelId: string) => boolean;
  isVeoModel?: (modelId: string) => boolean;
  isHailuoModel?: (modelId: string) => boolean;
  supportsStartEndFrames?: (modelId: string) => boolean;
  GROK_VIDEO_RATIOS?: readonly string[];

  characterLibrary?: LibraryEntry[];
  setCharacterLibrary?: Setter<LibraryEntry[]>;
  setCharactersOpen?: (open: boolean) => void;
  klingSubjectLibrary?: LibraryEntry[];
  setKlingSubjectsOpen?: (open: boolean) => void;
  promptLibrary?: PromptTemplate[];
  setPromptLibrary?: Setter<PromptTemplate[]>;

  setInputImageContextMenu?: (menu: NodeContextMenuState | null) => void;
  setPreviewContextMenu?: (menu: NodeContextMenuState | null) => void;
  setFrameContextMenu?: (menu: NodeContextMenuState | null) => void;
  frameSelectionRef?: MutableRefObject<unknown>;
  setLightboxItem?: (item: LightboxItem | null) => void;
  setLightboxOpen?: (open: boolean) => void;
  setChatFiles?: Setter<ChatAttachment[]>;
  setIsChatOpen?: (open: boolean) => void;
  onDownloadFile?: (url: string, fileName?: string, kind?: string) => Promise<void> | void;
  onDownloadStoryboardVideos?: (files: Array<{ url: string; name: string }>) => Promise<void> | void;
  isDownloading?: boolean;
  downloadProgress?: DownloadProgress;
  setIsCanvasFullscreen?: (on: boolean) => void;

  handleGeneratePrompts?: (nodeId: string) => Promise<void>;
  handleAutoVideoAnalysis?: (nodeId: string) => Promise<void>;
  /** Adds a storyboard of draft shots beside an analysis node; the results are the analysis records. */
  createStoryboardFromAnalysisResult?(nodeId: string, results: readonly unknown[]): void;
  importShotsFromAnalysis?: (nodeId: string) => void;
  updateShot?: (nodeId: string, shotId: string, patch: Record<string, unknown>) => void;
  generateSingleShot?: (nodeId: string, shot: unknown) => Promise<void>;
  deleteShot?: (nodeId: string, shotId: string) => void;
  addEmptyShot?: (nodeId: string, index?: number) => void;
  generateFromScript?: (nodeId: string, script: string, grid?: { rows: number; cols: number }, model?: string) => Promise<unknown>;
  generateFromScriptForChart?: (nodeId: string, text: string, rows: number, cols: number, model?: string, total?: number) => Promise<void>;
  splitImageToShots?: (nodeId: string, imageUrl: string, grid: { rows: number; cols: number }) => Promise<void>;
  /** Expands the shot into `count` (1-20, default 4) image nodes with the named chat model (else the first). */
  generateSequenceFromShot?: (nodeId: string, shot: unknown, options?: { model?: string; count?: number }) => Promise<void>;
  chartArtStyles?: ChartArtStyle[];

  onCompactModeImageClick?: (nodeId: string) => void;
  /** Keeps an address in the asset store under a new id; answers what a node should show and that id (null when not kept). */
  secureMediaAddress?: (url: string) => Promise<{ content: string; assetId: string | null }>;
  onSaveToRhLibrary?: (app: RhAppToSave) => void;
  onSaveWorkflowToLibrary?: (workflow: RhWorkflowToSave) => void;
  /** The doodle board that is drawing, or null when none is. */
  onDoodleDrawingChange?: (nodeId: string | null) => void;
  shouldHideBorder?: boolean;
}

/** Members that differ per node. */
export type PerNodeMember = "node" | "renderQuality" | "isCompactMode" | "promptLibraryEditorOpen" | "setPromptLibraryEditorOpen";
