// The editor's document records (defined below the canvas so services can share them) and the
// canvas's own plain types.
export type { CanvasView, ConnectionRecord, GroupRecord, MarkerPoint, NodeRecord, NodeSettings, Point, Rect } from "../common/records";

export interface QuickConnectOption {
  type: string;
  label: string;
}
