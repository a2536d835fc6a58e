// The bar of recent projects under the empty-canvas welcome: three slots and "新建".
import { useEffect } from "react";

export interface RecentProject {
  id: string;
  name: string;
}

export interface RecentProjectsBarProps {
  isDark: boolean;
  projects: readonly RecentProject[];
  isLoading: boolean;
  onRefreshList(): void;
  onOpenProject(id: string, name: string): void;
  onCreateNew(): void;
}

const SLOTS = 3;
export const shortProjectName = (name: string): string => (name.length > 12 ? `${name.slice(0, 11)}…` : name);

export function RecentProjectsBar({ isDark, projects, isLoading, onRefreshList, onOpenProject, onCreateNew }: RecentProjectsBarProps) {
  useEffect(() => onRefreshList(), [onRefreshList]);
  const button = `pointer-events-auto max-w-[10rem] truncate rounded-full border px-3 py-1 text-xs disabled:opacity-40 ${isDark ? "border-zinc-700 bg-zinc-900/80 text-zinc-300 hover:bg-zinc-800" : "border-zinc-300 bg-white/80 text-zinc-600 hover:bg-zinc-100"}`;
  return (
    <div className="flex items-center gap-2" data-testid="recent-projects">
      {Array.from({ length: SLOTS }, (_, i) => {
        const p = projects[i];
        return (
          <button key={p?.id ?? `empty-${i}`} type="button" className={button} disabled={!p || isLoading} title={p?.name} onClick={() => p && onOpenProject(p.id, p.name)}>
            {p ? shortProjectName(p.name) : "暂无"}
          </button>
        );
      })}
      <button type="button" className={button} disabled={isLoading} onClick={onCreateNew}>
        新建
      </button>
    </div>
  );
}
