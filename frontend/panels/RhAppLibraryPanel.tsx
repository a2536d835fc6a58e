// The RunningHub app library panel as the panel table mounts it: the store's library, and the
// frame's fill into a node.
import { useEditor } from "../editor/context";
import type { RhLibraryEntry } from "../editor/types";
import { RhAppLibraryView } from "./rhLibrary/RhAppLibraryView";
import type { ClosableSlot } from "./slotTypes";

export interface RhAppLibraryPanelProps extends ClosableSlot {
  onFillToNode?(entry: RhLibraryEntry): void;
}

export default function RhAppLibraryPanel(props: RhAppLibraryPanelProps) {
  const library = useEditor((s) => s.rhAppLibrary);
  const setLibrary = useEditor((s) => s.setRhAppLibrary);
  const { onFillToNode } = props;
  return (
    <RhAppLibraryView
      isDark={props.isDark}
      rhAppLibrary={library}
      onClose={props.onClose}
      onDeleteItem={(id) => setLibrary((list) => list.filter((e) => e.id !== id))}
      onUpdateItem={(id, patch) => setLibrary((list) => list.map((e) => (e.id === id ? { ...e, ...patch } : e)))}
      onFillToNode={(entry) => (onFillToNode ? onFillToNode(entry) : console.warn("[RhAppLibrary] 填充不可用"))}
    />
  );
}
