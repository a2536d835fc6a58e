// Mount point of the project export dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { CanvasTextBox, DoodleStroke } from "../editor/types";
import type { CanvasPageProps } from "../canvas/CanvasPage";
import type { CanvasView, DialogSlot, HistoryAccess, Setter } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

type DocumentMembers = "nodes" | "setNodes" | "connections" | "setConnections" | "groups" | "setGroups";

export interface ProjectExportDialogProps extends DialogSlot, HistoryAccess, Pick<CanvasPageProps, DocumentMembers> {
  projectName: string;
  setProjectName(name: string): void;
  canvasTextBoxes: CanvasTextBox[];
  setCanvasTextBoxes: Setter<CanvasTextBox[]>;
  canvasDoodleStrokes: DoodleStroke[];
  setCanvasDoodleStrokes: Setter<DoodleStroke[]>;
  selectedNodeIds: ReadonlySet<string>;
  view: CanvasView;
  setView: Setter<CanvasView>;
}

export default function ProjectExportDialog(props: ProjectExportDialogProps) {
  return <PanelSlot name="project-export-dialog" open={props.isOpen} />;
}
