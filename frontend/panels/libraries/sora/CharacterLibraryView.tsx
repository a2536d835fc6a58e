// "Sora 角色库": two columns of character cards, each deletable after a confirmation.
import { Trash2, User } from "lucide-react";
import type { LibraryEntry } from "../../../editor/types";
import { confirmDelete, EmptyHint, HeaderButton, SidePanel } from "../SidePanel";

export interface CharacterLibraryViewProps {
  isOpen: boolean;
  isDark: boolean;
  characterLibrary: readonly LibraryEntry[];
  onClose(): void;
  onCreateCharacter(): void;
  onDeleteCharacter(id: string): void;
}

const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

export function CharacterLibraryView({ isOpen, isDark, characterLibrary, onClose, onCreateCharacter, onDeleteCharacter }: CharacterLibraryViewProps) {
  const list = characterLibrary.filter((c) => str(c.id) !== "");
  const card = isDark ? "bg-zinc-800 border-zinc-700" : "bg-zinc-50 border-zinc-200";
  return (
    <SidePanel title="Sora 角色库" isDark={isDark} isOpen={isOpen} onClose={onClose} panelId="character-library-panel" testId="character-library" actions={<HeaderButton label="新建角色" onClick={onCreateCharacter} isDark={isDark} />}>
      {list.length === 0 ? (
        <EmptyHint what="角色" action="新建角色" />
      ) : (
        <div className="grid grid-cols-2 gap-2">
          {list.map((c) => {
            const id = str(c.id);
            const name = str(c.name);
            const picture = str(c.imageUrl);
            return (
              <div key={id} data-character-id={id} className={`group relative overflow-hidden rounded-lg border ${card}`}>
                <div className="flex aspect-square w-full items-center justify-center">
                  {picture ? <img src={picture} alt={name} className="h-full w-full object-cover" /> : <User size={24} className="opacity-40" />}
                </div>
                <div className="truncate px-1.5 py-1 text-xs">{name}</div>
                <button
                  type="button"
                  title="删除角色"
                  aria-label="删除角色"
                  className="absolute right-1 top-1 rounded bg-black/60 p-0.5 text-white opacity-0 group-hover:opacity-100"
                  onClick={() => void confirmDelete("角色", name, () => onDeleteCharacter(id))}
                >
                  <Trash2 size={12} />
                </button>
              </div>
            );
          })}
        </div>
      )}
    </SidePanel>
  );
}
