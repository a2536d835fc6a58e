// The Sora character library panel: the store's list, deletions into it.
import { useEditor } from "../editor/context";
import { CharacterLibraryView } from "./libraries/sora/CharacterLibraryView";
import type { ClosableSlot } from "./slotTypes";

export interface CharacterLibraryPanelProps extends ClosableSlot {
  isOpen: boolean;
  onCreate(): void;
}

export default function CharacterLibraryPanel({ isOpen, isDark, onClose, onCreate }: CharacterLibraryPanelProps) {
  const library = useEditor((s) => s.characterLibrary);
  const setLibrary = useEditor((s) => s.setCharacterLibrary);
  return (
    <CharacterLibraryView
      isOpen={isOpen}
      isDark={isDark}
      characterLibrary={library}
      onClose={onClose}
      onCreateCharacter={onCreate}
      onDeleteCharacter={(id) => setLibrary((list) => list.filter((c) => String(c.id) !== id))}
    />
  );
}
