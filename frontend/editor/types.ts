// Records the editor keeps besides nodes and connections, shared by the frame, the panels and
// the node bodies.
import type { Point } from "../canvas/types";

export type Updater<T> = T | ((current: T) => T);
export type Setter<T> = (update: Updater<T>) => void;

export function applyUpdate<T>(update: Updater<T>, current: T): T {
  return typeof update === "function" ? (update as (c: T) => T)(current) : update;
}

export type RenderQuality = "high" | "medium" | "low";

export interface DoodleStroke {
  id: string;
  points: Point[];
  color: string;
  width: number;
}

export interface CanvasTextBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  fontSize: number;
  fontFamily: "sans" | "serif" | "mono" | "script";
  color: string;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  align: "left" | "center" | "right";
}

export interface HistoryItem {
  id: string;
  type?: string;
  url?: string;
  prompt?: string;
  /** Display time, as text. */
  time?: string;
  status?: string;
  progress?: number;
  modelName?: string;
  sourceNodeId?: string;
  targetPreviewId?: string;
  remoteTaskId?: string;
  audioUrl?: string;
  mjImages?: string[];
  mjOriginalUrl?: string;
  thumbnailUrl?: string;
  /** Seconds with one decimal and "s", e.g. "42.0s". */
  generationTime?: string;
  selectedMjImageIndex?: number;
  mjNeedsSplit?: boolean;
  /** The model and base URL a run used; never its key. */
  apiConfig?: { modelId?: string; baseUrl?: string };
  _assetId?: string;
  _audioAssetId?: string;
  _mjAssetIds?: Array<string | null | undefined>;
  _mjOriginalAssetId?: string;
  _thumbnailAssetId?: string;
  [extra: string]: unknown;
}

/** A chat panel conversation; the chat panel owns the message shape. */
export interface ChatSession {
  id: string;
  mode?: string;
  messages?: Array<Record<string, unknown>>;
  [extra: string]: unknown;
}

export type HistoryUpdate = HistoryItem[] | ((current: HistoryItem[]) => HistoryItem[]);

/** The panels of later parts own the entry shapes; the editor only keeps the lists. */
export type LibraryEntry = Readonly<Record<string, unknown>>;

export interface RhLibraryEntry extends LibraryEntry {
  id: string;
  type: "app" | "workflow";
  webappId: string;
  webappName?: string;
  customName?: string;
  covers?: ReadonlyArray<{ thumbnailUri?: string; url?: string }>;
  createdAt?: number;
}

export interface RhAppToSave {
  webappId: string;
  webappName: string;
  covers?: RhLibraryEntry["covers"];
  nodeInfoListTemplate?: unknown;
  rhParamValues?: Record<string, unknown>;
}

export interface RhWorkflowToSave {
  workflowId: string;
  customName?: string;
  covers?: RhLibraryEntry["covers"];
  rhComfyParamValues?: Record<string, unknown>;
  comfyEditableParams?: unknown;
  comfyRawWorkflowJson?: unknown;
  rhUseOverseas?: boolean;
  rhComfyUploadPreviews?: unknown;
}

/** An agent template of the prompt library. */
export interface PromptTemplate {
  id: string;
  name: string;
  prompt: string;
}

export interface PromptLibraryForm {
  name: string;
  prompt: string;
}

export interface LightboxItem {
  type: string;
  url?: string;
  originalUrl?: string;
  prompt?: string;
  id?: string;
  mjImages?: string[];
  selectedMjImageIndex?: number;
  [extra: string]: unknown;
}

export interface ActiveDropdown {
  nodeId: string;
  type: string;
}

// The connection being dragged: the canvas defines it, bodies read and drive it.
export type { ConnectionDragState } from "../canvas/connectionDragSync";

/** A workflow drafted from a Skill: its steps become agent nodes on the canvas. */
export interface SkillWorkflow {
  workflowName?: string;
  steps: readonly { name?: string; systemPrompt?: string; description?: string }[];
}

/** A picture of the reference browser, as the frame inserts it. */
export interface ReferenceItem {
  id: string;
  title: string;
}
