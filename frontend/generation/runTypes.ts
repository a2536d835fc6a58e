// The records that pass between the parts of a run: prompt assembly, request builders, the
// result handler and the engine. One definition each, so the parts meet on the same shapes.
import type { ModelConfig } from "../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import type { HistoryUpdate } from "../editor/types";

export type UpdateNode = (id: string, patch: Partial<NodeRecord>) => void;
export type UpdateNodeSettings = (id: string, patch: Record<string, unknown>) => void;
export type SetHistory = (update: HistoryUpdate) => void;

/** The stored camera angle, as the request builders send it along. */
export interface AngleMetadata {
  rotation: number;
  tilt: number;
  scale: number;
  sceneMode?: string;
  needsControlNetReduction?: boolean;
}

/** One input image's marker mask: Base64 PNG without a data-URL prefix. */
export interface MarkerMaskRecord {
  nodeId: string;
  mask: string;
  width: number;
  height: number;
  markerCount: number;
}

/** What a request builder hands back: the payload is FormData exactly when `useMultipart`. */
export interface GenerationRequest {
  endpoint: string;
  payload: FormData | Record<string, unknown>;
  useMultipart: boolean;
  /** A key of the relay the request was moved to; the engine sends it in place of the run's key. */
  apiKey?: string;
  /** The base of the relay the request was moved to; the task is polled there. */
  baseUrl?: string;
}

/** One provider family of the request builder: the first family that takes a run builds it. */
export interface RequestFamily {
  name: string;
  takes(input: GenerationRequestInput): boolean;
  /** Null: the family refused and has already told the user and reset the node. */
  build(input: GenerationRequestInput): Promise<GenerationRequest | null>;
}

export interface GenerationRequestInput {
  node: NodeRecord;
  currentModel: string;
  config?: ModelConfig;
  baseUrl: string;
  prompt: string;
  ratio: string;
  resolution: string;
  refImages: string[];
  hasReferenceImage: boolean;
  isVideoGeneration: boolean;
  isMidjourney: boolean;
  isJimeng: boolean;
  isNanoBanana2: boolean;
  taskId: string;
  apiKey: string;
  /** The settings' global key, the default relay's own: a family moving a run there sends it. */
  globalApiKey?: string;
  getConnectedImageForInput: (nodeId: string, inputType: string) => string | null;
  setHistory: SetHistory;
  updateNode: UpdateNode;
  nodes: readonly NodeRecord[];
  connections: readonly ConnectionRecord[];
  angleMetadata: AngleMetadata | null;
  storyboardJsonData?: unknown;
  markerMasks: MarkerMaskRecord[];
  /** The expand tool's run: one composite reference and its mask. */
  expandMode?: boolean;
}

export interface ResultHandlerInput {
  result: unknown;
  /** The history item's id, also the asset id of the first result. */
  taskId: string;
  node: NodeRecord;
  baseUrl: string;
  apiKey: string;
  currentModel: string;
  isMidjourney: boolean;
  isVideoGeneration: boolean;
  connections: readonly ConnectionRecord[];
  nodes: readonly NodeRecord[];
  nodesRef: { readonly current: readonly NodeRecord[] };
  /** Top-level node fields; settings go through `updateNodeSettings`, merged into the node as it is then. */
  updateNode: UpdateNode;
  updateNodeSettings: UpdateNodeSettings;
  setHistory: SetHistory;
  connectedPreviewId?: string | null;
  batchAccumulator?: string[];
  batchIndex?: number;
}

/** What the frame hands the engine; re-read on every render. */
export interface GenerationHookInput {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  connections: readonly ConnectionRecord[];
  nodes: readonly NodeRecord[];
  nodesMap: ReadonlyMap<string, NodeRecord>;
  updateNode: UpdateNode;
  updateNodeSettings: UpdateNodeSettings;
  setHistory: SetHistory;
  getConnectedInputImages: (nodeId: string) => string[];
  getConnectedImageForInput: (nodeId: string, inputType: string) => string | null;
  generateId: () => string;
  /** The document as it is now, for results that arrive between renders (the store's `getState`). */
  getLatest?: () => { nodes: readonly NodeRecord[]; connections: readonly ConnectionRecord[] };
  /** The expand composite; the media module's by default (the page needs a canvas for it). */
  buildExpandComposite?: (
    imageUrl: string, ratio: string, scale?: number, scaleW?: number, scaleH?: number, position?: string,
  ) => Promise<{ compositeBlob: Blob; maskBase64: string; width: number; height: number }>;
  /** The pause between expand polls; a real timer by default. */
  pause?: (ms: number) => Promise<void>;
}

/** How a run reaches the editor: the latest hook input and document, never a start snapshot. */
export interface EngineContext {
  input(): GenerationHookInput;
  nodes(): readonly NodeRecord[];
  connections(): readonly ConnectionRecord[];
  nodesRef: { readonly current: readonly NodeRecord[] };
}

/** One run of `generate` after its checks, shared by the single and the batch run. */
export interface RunPlan {
  node: NodeRecord;
  model: string;
  config?: ModelConfig;
  apiKey: string;
  baseUrl: string;
  runId: string;
  prompt: string;
  isVideoGeneration: boolean;
  isMidjourney: boolean;
  request: GenerationRequestInput;
  storyboardJsonData: unknown;
  /** The endpoint once built, for the failure text. */
  endpoint?: string;
}
