// The project panel as the panel table mounts it: drawn only while open, the frame's wired
// project store behind it.
import type { ProjectPanelServices } from "./projectPanel/projectPanelTypes";
import { ProjectPanelView } from "./projectPanel/ProjectPanelView";
import type { ClosableSlot, ToastCalls } from "./slotTypes";

export interface ProjectPanelProps extends ClosableSlot, ToastCalls {
  projectName: string;
  services?: ProjectPanelServices;
}

export default function ProjectPanel({ services, ...props }: ProjectPanelProps) {
  if (!services) {
    console.warn("[ProjectPanel] 项目服务未就绪");
    return null;
  }
  return <ProjectPanelView isOpen {...services} isDark={props.isDark} onClose={props.onClose} projectName={props.projectName} />;
}
