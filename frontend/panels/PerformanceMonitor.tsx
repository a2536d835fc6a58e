// Mount point of the performance monitor until its own module lands: it receives the frame's props and
// draws nothing.
import type { SlotBase } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface PerformanceMonitorProps extends SlotBase {
  totalNodes: number;
  lightboxOpen: boolean;
}

export default function PerformanceMonitor(_props: PerformanceMonitorProps) {
  return <PanelSlot name="performance-monitor" />;
}
