// The project panel as the panel table mounts it: drawn only while open, the frame's wired
// project store behind it.
import type { ProjectPanelServices } from "./projectPanel/projectPanelTypes";
import { ProjectPanelView } from "./projectPanel/ProjectPanelView";
import type { ClosableSlot, ToastCalls } from "./slotTypes";

export interface ProjectPanelProps extends ClosableSlot, ToastCalls {
  projectName: string;
  services?: ProjectPanelServices;
}

const unavailable = async (): Promise<void> => {
  console.warn("[ProjectPanel] 项目服务未就绪");
};

// Without the frame's store (a bare panel table) the panel shows an empty list.
const NO_SERVICES: ProjectPanelServices = {
  projects: [], currentProjectId: null, currentProjectName: null, isSaving: false, isLoading: false, progress: { percent: 0, message: "" },
  onRefreshList: unavailable, onSaveCurrent: unavailable, onSaveAs: unavailable, onOpen: unavailable, onInsert: unavailable, onDelete: unavailable,
};

export default function ProjectPanel({ services = NO_SERVICES, ...props }: ProjectPanelProps) {
  return <ProjectPanelView isOpen {...services} isDark={props.isDark} onClose={props.onClose} projectName={props.projectName} />;
}
