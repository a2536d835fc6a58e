// Mount point of the Seedance role library until its own module lands: it receives the frame's props and
// draws nothing.
import type { ClosableSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface SeedanceRoleLibraryPanelProps extends ClosableSlot {}

export default function SeedanceRoleLibraryPanel(_props: SeedanceRoleLibraryPanelProps) {
  return <PanelSlot name="seedance-role-library-panel" />;
}
