// Mount point of the script writer panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot, FloatingSwitches } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface ScriptWriterPanelProps extends ClosableSlot, FloatingSwitches {}

export default function ScriptWriterPanel(_props: ScriptWriterPanelProps) {
  return <PanelSlot name="script-writer-panel" />;
}
