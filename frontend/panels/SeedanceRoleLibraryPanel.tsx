// The Seedance role library panel: the store's role list (new roles first), edits into it, and
// the send to the canvas through the frame.
import { useMemo } from "react";
import { useEditor } from "../editor/context";
import type { LibraryEntry } from "../editor/types";
import { rolesOf } from "./libraries/seedance/seedanceRoles";
import { SeedanceRolesView } from "./libraries/seedance/SeedanceRolesView";
import type { ClosableSlot } from "./slotTypes";

export interface SeedanceRoleLibraryPanelProps extends ClosableSlot {
  onSendToCanvas(id: string, roles: readonly LibraryEntry[]): void;
}

export default function SeedanceRoleLibraryPanel({ isDark, onClose, onSendToCanvas }: SeedanceRoleLibraryPanelProps) {
  const list = useEditor((s) => s.seedanceRoleLibrary);
  const setList = useEditor((s) => s.setSeedanceRoleLibrary);
  const roles = useMemo(() => rolesOf(list), [list]);
  return (
    <SeedanceRolesView
      isDark={isDark}
      roles={roles}
      onClose={onClose}
      onAddRole={(role) => setList((l) => [role as unknown as LibraryEntry, ...l])}
      onDeleteRole={(id) => setList((l) => l.filter((r) => r.id !== id))}
      onUpdateRole={(id, patch) => setList((l) => l.map((r) => (r.id === id ? { ...r, ...patch } : r)))}
      onSendToCanvas={(id) => onSendToCanvas(id, list)}
    />
  );
}
