// Mount point of the alignment tool until its own module lands: it receives the frame's props and
// draws nothing.
import type { AlignMode } from "../canvas/alignment";
import type { SlotBase } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface AlignmentToolProps extends SlotBase {
  visible: boolean;
  onVisibleChange(visible: boolean): void;
  onAlign(mode: AlignMode): void;
}

export default function AlignmentTool(props: AlignmentToolProps) {
  return <PanelSlot name="alignment-tool" open={props.visible} />;
}
