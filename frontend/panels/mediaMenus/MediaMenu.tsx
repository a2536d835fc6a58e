// The frame of the preview and history menus: a 176 px list titled "操作" whose entries are data.
// Leaving it closes it after 300 ms unless the pointer comes back; a submenu opens on hover or
// click and closes 200 ms after the pointer leaves it.
import { useEffect, useRef, useState, type ReactNode } from "react";

export type MenuEntry =
  | { kind: "item"; label: string; onSelect(): void; icon?: ReactNode; greyed?: boolean }
  | { kind: "separator" }
  | { kind: "submenu"; label: string; entries: readonly MenuEntry[] };

export const MENU_WIDTH = 176;
export const MENU_LEAVE_MS = 300;
export const SUBMENU_LEAVE_MS = 200;

interface Props {
  testId: string;
  x: number;
  y: number;
  isDark: boolean;
  entries: readonly MenuEntry[];
  onClose(): void;
}

export function MediaMenu({ testId, x, y, isDark, entries, onClose }: Props) {
  const [openSubmenu, setOpenSubmenu] = useState<string | null>(null);
  const menuTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const submenuTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = (t: typeof menuTimer) => {
    if (t.current) clearTimeout(t.current);
    t.current = null;
  };
  useEffect(() => () => {
    clear(menuTimer);
    clear(submenuTimer);
  }, []);

  const leaveMenu = () => {
    clear(menuTimer);
    menuTimer.current = setTimeout(onClose, MENU_LEAVE_MS);
  };
  const leaveSubmenu = () => {
    clear(submenuTimer);
    submenuTimer.current = setTimeout(() => setOpenSubmenu(null), SUBMENU_LEAVE_MS);
  };
  const enterSubmenu = () => {
    clear(menuTimer);
    clear(submenuTimer);
  };

  const panel = isDark ? "bg-zinc-900 border-zinc-700 text-zinc-100" : "bg-white border-zinc-200 text-zinc-800";
  const row = `flex w-full items-center gap-2 text-left px-3 py-1.5 text-sm ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`;
  const separator = (key: string) => <div key={key} role="separator" className={`my-1 h-px ${isDark ? "bg-zinc-700" : "bg-zinc-200"}`} />;

  const render = (list: readonly MenuEntry[], depth: number): ReactNode[] =>
    list.map((entry, i) => {
      if (entry.kind === "separator") return separator(`s${depth}-${i}`);
      if (entry.kind === "item") {
        return (
          <button key={entry.label} type="button" role="menuitem" className={row} onClick={entry.onSelect}>
            {entry.icon && <span className={entry.greyed ? "opacity-30" : "opacity-80"} data-greyed={entry.greyed ? "true" : undefined}>{entry.icon}</span>}
            <span>{entry.label}</span>
          </button>
        );
      }
      const open = openSubmenu === entry.label;
      return (
        <div key={entry.label} className="relative" onMouseEnter={() => { enterSubmenu(); setOpenSubmenu(entry.label); }} onMouseLeave={leaveSubmenu}>
          <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={open} className={row} onClick={() => setOpenSubmenu(open ? null : entry.label)}>
            <span className="flex-1">{entry.label}</span>
            <span aria-hidden>›</span>
          </button>
          {open && (
            <div role="menu" aria-label={entry.label} className={`absolute left-full top-0 min-w-[140px] rounded-lg border py-1 shadow-lg ${panel}`} onMouseEnter={enterSubmenu} onMouseLeave={leaveSubmenu}>
              {render(entry.entries, depth + 1)}
            </div>
          )}
        </div>
      );
    });

  return (
    <div
      role="menu"
      aria-label="操作"
      data-testid={testId}
      className={`fixed z-50 rounded-lg border py-1 shadow-lg ${panel}`}
      style={{ left: x, top: y, width: MENU_WIDTH }}
      onMouseEnter={() => clear(menuTimer)}
      onMouseLeave={leaveMenu}
      // The canvas under the menu never sees its clicks.
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="px-3 py-1 text-xs opacity-60">操作</div>
      {render(entries, 0)}
    </div>
  );
}
