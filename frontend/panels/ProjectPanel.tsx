// Mount point of the project panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot, ToastCalls } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface ProjectPanelProps extends ClosableSlot, ToastCalls {}

export default function ProjectPanel(_props: ProjectPanelProps) {
  return <PanelSlot name="project-panel" />;
}
