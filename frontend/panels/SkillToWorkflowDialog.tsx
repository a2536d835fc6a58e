// Mount point of the skill-to-workflow dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { SkillWorkflow } from "../editor/types";
import type { DialogSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface SkillToWorkflowDialogProps extends DialogSlot {
  initialText: string;
  toastError(message: string, duration?: number): void;
  /** Puts the workflow on the canvas as grouped agent nodes and closes the dialog; rejects on failure. */
  onCreate(workflow: SkillWorkflow): Promise<void>;
}

export default function SkillToWorkflowDialog(props: SkillToWorkflowDialogProps) {
  return <PanelSlot name="skill-to-workflow-dialog" open={props.isOpen} />;
}
