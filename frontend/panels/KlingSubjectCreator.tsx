// The Kling subject creator as the frame mounts it: the store's subject library, the chat model
// it describes with (the first chat model until the user picks another).
import { useState } from "react";
import type { ModelConfig } from "../common/modelConfig";
import { useEditor } from "../editor/context";
import type { HistoryItem } from "../editor/types";
import { CreatorDialog, type ToastKind } from "./libraries/kling/CreatorDialog";
import type { DialogSlot } from "./slotTypes";

export interface KlingSubjectCreatorProps extends DialogSlot {
  history: HistoryItem[];
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  /** "success" and "info" become success toasts, "error" and "warning" error toasts. */
  onToast(type: ToastKind, message: string): void;
}

export default function KlingSubjectCreator({ history, apiConfigs, globalApiKey, onToast, ...slot }: KlingSubjectCreatorProps) {
  const library = useEditor((s) => s.klingSubjectLibrary);
  const setLibrary = useEditor((s) => s.setKlingSubjectLibrary);
  const [chosen, setChosen] = useState("");
  const chatModel = chosen || (apiConfigs.find((c) => c.type === "Chat")?.id ?? "");
  return (
    <CreatorDialog
      {...slot}
      history={history}
      apiConfigs={apiConfigs}
      globalApiKey={globalApiKey}
      chatModel={chatModel}
      onSetChatModel={setChosen}
      klingSubjectLibrary={library}
      onSetKlingSubjectLibrary={setLibrary}
      onShowToast={onToast}
    />
  );
}
