// Mount point of the RunningHub app library panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface RhAppLibraryPanelProps extends ClosableSlot {}

export default function RhAppLibraryPanel(_props: RhAppLibraryPanelProps) {
  return <PanelSlot name="rh-app-library-panel" />;
}
