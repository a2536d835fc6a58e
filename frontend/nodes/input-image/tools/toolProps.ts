// What the node hands each of its tools. The tools fill their own modules; the node's wiring of
// these props is final.
import type { ModelConfig } from "../../../common/modelConfig";
import type { MarkerPoint, NodeRecord } from "../../../common/records";
import type { RunExpandImage } from "../../../editor/nodeComponentProps";

/** A marker as kept on the node, with the fields its editing panel adds. */
export interface MarkerRecord extends MarkerPoint {
  radius?: number;
  activeLevel?: "main" | "part" | "detail";
  label?: string;
  mainLabel?: string;
  partLabel?: string;
  detailLabel?: string;
}

export type MarkerLevel = "main" | "part" | "detail";

export interface AreaSize {
  width: number;
  height: number;
}

export interface MultiAngleProps {
  nodeId: string;
  config: Record<string, unknown>;
  isInViewport: boolean;
  onChange(config: Record<string, unknown>): void;
  onConfirm(config: Record<string, unknown>): void;
  onClose(): void;
}

export interface MultiAngleDialProps {
  config: Record<string, unknown>;
  isInViewport: boolean;
  active: boolean;
}

export interface MarkerLayerProps {
  markers: MarkerRecord[];
  area: AreaSize;
  naturalSize: AreaSize | null;
  markerMode: boolean;
  isDark: boolean;
  onChange(markers: MarkerRecord[]): void;
  onEditMarker(marker: MarkerRecord): void;
}

export interface MarkerEditPanelProps {
  marker: MarkerRecord;
  imageUrl: string;
  isDark: boolean;
  onSave(marker: MarkerRecord): void;
  onRadiusChange(radius: number): void;
  onLevelChange(level: MarkerLevel): void;
  onClose(): void;
}

export interface CropOverlayProps {
  nodeBox: { x: number; y: number; width: number; height: number };
  area: AreaSize;
  naturalSize: AreaSize;
  selection: unknown;
  viewZoom: number;
  onChange(selection: unknown): void;
}

export interface FrameGrabMenuProps {
  node: NodeRecord;
  videoElement: HTMLVideoElement | null;
  onBusyChange(busy: boolean): void;
  onClose(): void;
}

export interface EraserToolProps {
  node: NodeRecord;
  imageUrl: string;
  /** The brush canvas over the picture (true) or the side panel (false). */
  layer: boolean;
  area: AreaSize;
  isDark: boolean;
  onClose(): void;
}

export interface RelightPanelProps {
  nodeId: string;
  imageUrl: string;
  settings: Record<string, unknown>;
  isDark: boolean;
  onChange(settings: Record<string, unknown>): void;
  onClose(): void;
}

export interface ColorAdjustPanelProps {
  imageUrl: string;
  savedParams: Record<string, unknown> | null;
  isDark: boolean;
  onLiveChange(params: Record<string, unknown> | null): void;
  onApply(params: Record<string, unknown>, dataUrl: string): void;
  onClose(draft: Record<string, unknown> | null): void;
}

export interface TextEditorProps {
  imageUrl: string;
  mimeType: "image/png";
  state: unknown;
  isDark: boolean;
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  onStateChange(state: unknown): void;
  onResult(data: string): void;
  onClose(): void;
}

export interface SplitRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface SplitModalProps {
  isOpen: boolean;
  imageUrl: string;
  onClose(): void;
  onConfirm(rects: SplitRect[]): void;
}

export interface ExpandModalProps {
  isOpen: boolean;
  imageUrl: string;
  imageConfigs: readonly ModelConfig[];
  onClose(): void;
  onStart(modelName: string, modelLabel: string): void;
  onSuccess(urls: string[], modelName: string, modelLabel: string): void;
  onError(message: string): void;
  runExpandImage: RunExpandImage;
}
