// Mount point of the Kling subject creator until its own module lands: it receives the frame's props and
// draws nothing.
import type { HistoryItem } from "../editor/types";
import type { DialogSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface KlingSubjectCreatorProps extends DialogSlot {
  history: HistoryItem[];
  /** "success" and "info" become success toasts, "error" and "warning" error toasts. */
  onToast(type: "success" | "info" | "error" | "warning", message: string): void;
}

export default function KlingSubjectCreator(props: KlingSubjectCreatorProps) {
  return <PanelSlot name="kling-subject-creator" open={props.isOpen} />;
}
