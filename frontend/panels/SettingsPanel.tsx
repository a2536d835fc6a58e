// Mount point of the API settings panel until its own module lands: it receives the frame's props and
// draws nothing.
import type { DialogSlot } from "./slotTypes";
import { PanelSlot } from "./PanelSlot";

export interface SettingsPanelProps extends DialogSlot {
  showBaseUrl: boolean;
  showAllModelGroups: boolean;
}

export default function SettingsPanel(props: SettingsPanelProps) {
  return <PanelSlot name="settings-panel" open={props.isOpen} />;
}
