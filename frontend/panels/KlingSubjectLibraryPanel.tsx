// Mount point of the Kling subject library panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface KlingSubjectLibraryPanelProps extends ClosableSlot {
  onCreate(): void;
}

export default function KlingSubjectLibraryPanel(_props: KlingSubjectLibraryPanelProps) {
  return <PanelSlot name="kling-subject-library-panel" />;
}
