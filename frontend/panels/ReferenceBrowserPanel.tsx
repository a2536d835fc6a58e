// Mount point of the reference picture browser until its own module lands: it receives the frame's props and
// draws nothing.
import type { ReferenceItem } from "../editor/types";
import type { PoseReferenceLibraryApi } from "../ui/poseLibrary/usePoseReferenceLibrary";
import type { ClosableSlot, FloatingSwitches } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface ReferenceBrowserPanelProps extends ClosableSlot, FloatingSwitches {
  /** The browser-only file picker is offered outside the desktop app, the Eagle connect inside it. */
  isDesktop: boolean;
  /** Places a library item on the canvas; absent until the reference library exists. */
  onInsert?(item: ReferenceItem): void;
  /** The frame's reference library: its items, operations and addresses. */
  library?: PoseReferenceLibraryApi;
}

export default function ReferenceBrowserPanel(_props: ReferenceBrowserPanelProps) {
  return <PanelSlot name="reference-browser-panel" />;
}
