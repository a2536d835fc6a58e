// Props the frame hands to every mounted panel slot, and the shapes several of them share.
import type { Dispatch, SetStateAction } from "react";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "../canvas/types";
import type { HistoryItem, HistoryUpdate, LightboxItem } from "../editor/types";

export type Setter<T> = Dispatch<SetStateAction<T>>;

export interface SlotBase {
  isDark: boolean;
}
export interface ClosableSlot extends SlotBase {
  onClose(): void;
}
export interface DialogSlot extends ClosableSlot {
  isOpen: boolean;
}
export interface FloatingSwitches {
  isFloating: boolean;
  onFloat(): void;
  onDock(): void;
}
export interface LightboxSetters {
  setLightboxItem(item: LightboxItem | null): void;
  setLightboxOpen(open: boolean): void;
}
export interface HistoryAccess {
  history: HistoryItem[];
  setHistory(update: HistoryUpdate): void;
}
export interface ToastCalls {
  toastSuccess(message: string, duration?: number): void;
  toastError(message: string, duration?: number): void;
}
/** The task refresh service's calls a history card makes. */
export interface HistoryRefreshServices {
  handleRefreshVideo?(item: HistoryItem): void | Promise<void>;
  handleRefreshAudio?(item: HistoryItem): void | Promise<void>;
  handleRefreshComfyTask?(item: HistoryItem): void | Promise<void>;
}
export interface NodeAccess {
  nodes: NodeRecord[];
  setNodes: Setter<NodeRecord[]>;
  generateId(): string;
}
export type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord };
