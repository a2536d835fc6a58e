// Mount point of the character creation dialog until its own module lands: it receives the frame's props and
// draws nothing.
import type { HistoryItem } from "../editor/types";
import type { DialogSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface CreateCharacterDialogProps extends DialogSlot {
  history: HistoryItem[];
}

export default function CreateCharacterDialog(props: CreateCharacterDialogProps) {
  return <PanelSlot name="create-character-dialog" open={props.isOpen} />;
}
