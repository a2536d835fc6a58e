// The character creation dialog as the frame mounts it, writing into the store's character library.
import type { ModelConfig } from "../common/modelConfig";
import { useEditor } from "../editor/context";
import type { HistoryItem } from "../editor/types";
import { CreateCharacterModal } from "./libraries/sora/CreateCharacterModal";
import type { DialogSlot } from "./slotTypes";

export interface CreateCharacterDialogProps extends DialogSlot {
  history: HistoryItem[];
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
}

export default function CreateCharacterDialog(props: CreateCharacterDialogProps) {
  const setLibrary = useEditor((s) => s.setCharacterLibrary);
  return <CreateCharacterModal {...props} onSetCharacterLibrary={setLibrary} />;
}
