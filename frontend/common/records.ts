// The editor's document records, shared by every layer. Records are plain data, replaced as a
// whole on every change.

export type NodeSettings = Record<string, unknown>;

export interface MarkerPoint {
  id: string;
  x: number;
  y: number;
  label?: string;
  isAnalyzing?: boolean;
}

export interface NodeRecord {
  id: string;
  type: string;
  x: number;
  y: number;
  width: number;
  height: number;
  content: string;
  prompt: string;
  settings: NodeSettings;
  nodeName: string;
  isGenerating?: boolean;
  extractingFrames?: boolean;
  isMasking?: boolean;
  progress?: number;
  errorMsg?: string;
  previewType?: "image" | "video";
  selectedPreviewImage?: string;
  previewMjImages?: string[];
  _previewMjAssetIds?: string[];
  _selectedImageAssetId?: string;
  _contentAssetId?: string;
  frames?: unknown[];
  shots?: unknown[];
  selectedKeyframes?: unknown[];
  analysisResults?: unknown[];
  markers?: MarkerPoint[];
  videoFileName?: string;
  /** A video's length in seconds and its picture size. */
  videoMeta?: { duration?: number; w?: number; h?: number; [field: string]: unknown };
  videoPosterUrl?: string;
  _tick?: number;
}

export interface ConnectionRecord {
  id: string;
  from: string;
  to: string;
  /** Target port; absent or "default" is the default port. */
  inputType?: string;
}

export interface GroupRecord {
  id: string;
  name: string;
  color: string;
  /** Order is the execution order. May keep ids of deleted nodes. */
  nodeIds: string[];
  createdAt: number;
  updatedAt: number;
  collapsed?: boolean;
  collapsedX?: number;
  collapsedY?: number;
  previewCollapsed?: boolean;
}

export interface CanvasView {
  x: number;
  y: number;
  zoom: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
