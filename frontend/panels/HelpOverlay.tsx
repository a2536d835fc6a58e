// Mount point of the help overlay until its own module lands: it receives the frame's props and
// draws nothing.
import type { SlotBase } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface HelpOverlayProps extends SlotBase {}

export default function HelpOverlay(_props: HelpOverlayProps) {
  return <PanelSlot name="help-overlay" />;
}
