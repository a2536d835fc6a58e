// Mount point of the chat panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot, FloatingSwitches } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface ChatPanelProps extends ClosableSlot, FloatingSwitches {
  isOpen: boolean;
  /** Opens the skill-to-workflow dialog with that text (or none). */
  onSkillToWorkflow(text?: string): void;
}

export default function ChatPanel(props: ChatPanelProps) {
  return <PanelSlot name="chat-panel" open={props.isOpen} />;
}
