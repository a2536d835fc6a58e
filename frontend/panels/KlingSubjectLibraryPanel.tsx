// The Kling subject library panel: the store's list, deletions into it, sends through the frame.
import { useEditor } from "../editor/context";
import type { LibraryEntry } from "../editor/types";
import { KlingLibraryView } from "./libraries/kling/KlingLibraryView";
import type { ClosableSlot } from "./slotTypes";

export interface KlingSubjectLibraryPanelProps extends ClosableSlot {
  onCreate(): void;
  onSendToNode(id: string, library: readonly LibraryEntry[]): void;
}

export default function KlingSubjectLibraryPanel({ isDark, onClose, onCreate, onSendToNode }: KlingSubjectLibraryPanelProps) {
  const library = useEditor((s) => s.klingSubjectLibrary);
  const setLibrary = useEditor((s) => s.setKlingSubjectLibrary);
  return (
    <KlingLibraryView
      isDark={isDark}
      klingSubjectLibrary={library}
      onClose={onClose}
      onCreateSubject={onCreate}
      onDeleteSubject={(id) => setLibrary((list) => list.filter((e) => e.id !== id))}
      onSendToNode={(id) => onSendToNode(id, library)}
    />
  );
}
