// Mount point of the character library panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface CharacterLibraryPanelProps extends ClosableSlot {
  onCreate(): void;
}

export default function CharacterLibraryPanel(_props: CharacterLibraryPanelProps) {
  return <PanelSlot name="character-library-panel" />;
}
