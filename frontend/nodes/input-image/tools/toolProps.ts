// What the node hands each of its tools. The tools fill their own modules; the node's wiring of
// these props is final.
import type { ModelConfig } from "../../../common/modelConfig";
import type { MarkerPoint, NodeRecord } from "../../../common/records";

/** A marker as kept on the node, with the fields its editing panel adds. */
export interface MarkerRecord extends MarkerPoint {
  color?: string;
  createdAt?: number;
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
  isDark?: boolean;
  /** The node's picture, shown on the previews. */
  previewImageUrl?: string;
  onChange(config: Record<string, unknown>): void;
  onConfirm(config: Record<string, unknown>): void;
  onClose(): void;
}

export interface MultiAngleDialProps {
  config: Record<string, unknown>;
  isInViewport: boolean;
  active: boolean;
  isDark?: boolean;
}

export interface MarkerLayerProps {
  markers: MarkerRecord[];
  area: AreaSize;
  naturalSize: AreaSize | null;
  markerMode: boolean;
  /** The node's name: a new marker's whole-image label. */
  mainLabel?: string;
  isDark: boolean;
  onChange(markers: MarkerRecord[]): void;
  onEditMarker(marker: MarkerRecord): void;
}

export interface MarkerEditPanelProps {
  marker: MarkerRecord;
  /** The node's markers, for the marker's number. */
  markers?: MarkerRecord[];
  imageUrl: string;
  /** The model list and global key; the stored configuration when absent. */
  apiConfigs?: readonly ModelConfig[];
  globalApiKey?: string;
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

// The two dialogs are shared with other menus; their props live beside them.
export type { SplitModalProps, SplitRect } from "../../../ui/SplitModal";
export type { ExpandModalProps } from "../../../ui/ExpandModal";
