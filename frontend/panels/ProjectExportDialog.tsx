// Mount point of the project export dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { CanvasTextBox, DoodleStroke } from "../frame/useFrameDocument";
import type { CanvasView, ConnectionRecord, DialogSlot, GroupRecord, HistoryAccess, NodeRecord, Setter } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface ProjectExportDialogProps extends DialogSlot, HistoryAccess {
  projectName: string;
  setProjectName(name: string): void;
  nodes: NodeRecord[];
  setNodes: Setter<NodeRecord[]>;
  connections: ConnectionRecord[];
  setConnections: Setter<ConnectionRecord[]>;
  groups: GroupRecord[];
  setGroups: Setter<GroupRecord[]>;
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
