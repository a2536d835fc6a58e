// The "计划" tab: the current project's name and size, every project, new and delete.
import { Plus, Trash2 } from "lucide-react";
import { confirmAction } from "../../shell/dialog";
import { Section, toneOf } from "./bits";
import type { TabProps } from "./panelTypes";

/** Today: hour and minute; otherwise month, day, hour and minute; two digits each. */
export function changedAtText(ms: number, now: Date = new Date()): string {
  const d = new Date(ms);
  const sameDay = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  const time = { hour: "2-digit", minute: "2-digit", hour12: false } as const;
  return sameDay ? d.toLocaleTimeString("zh-CN", time) : d.toLocaleString("zh-CN", { month: "2-digit", day: "2-digit", ...time });
}

/** Asks first; the project goes only on a yes. */
export async function confirmDeleteProject(id: string, name: string, deleteProject: (id: string) => void): Promise<void> {
  if (await confirmAction(`确定删除剧本「${name}」吗？`)) deleteProject(id);
}

export function PlanTab({ sw, isDark }: TabProps) {
  const tone = toneOf(isDark);
  const { project } = sw;
  return (
    <div className="space-y-3 p-3" data-testid="plan-tab">
      <Section title="当前剧本名称" tone={tone}>
        <input className={`w-full rounded border px-2 py-1 text-xs ${tone.field}`} value={project.name} onChange={(e) => sw.setProjectName(e.target.value)} />
        <div className={`text-[11px] ${tone.muted}`}>
          {project.episodes.length} 集 · {project.outline.length} 字大纲
        </div>
      </Section>
      <Section title={`剧本列表 (${sw.projectMetas.length})`} tone={tone}>
        {sw.projectMetas.map((m) => {
          const current = m.id === sw.currentProjectId;
          return (
            <div
              key={m.id}
              data-testid="project-row"
              className={`flex cursor-pointer items-center gap-1 rounded border px-2 py-1.5 text-xs ${tone.card} ${current ? "ring-1 ring-blue-500" : ""}`}
              onClick={() => sw.switchProject(m.id)}
            >
              <div className="min-w-0 flex-1">
                <div className="truncate font-medium">{current ? "● " : ""}{m.name}</div>
                <div className={`text-[10px] ${tone.muted}`}>{m.episodeCount} 集 · {changedAtText(m.updatedAt)}</div>
              </div>
              <button
                type="button"
                title="删除此剧本"
                className="rounded p-0.5 hover:bg-red-500/20"
                onClick={(e) => {
                  e.stopPropagation();
                  confirmDeleteProject(m.id, m.name, sw.deleteProject).catch((err: unknown) => console.error("[ScriptWriter] 删除剧本失败:", err));
                }}
              >
                <Trash2 size={12} />
              </button>
            </div>
          );
        })}
      </Section>
      <button type="button" className={`flex w-full items-center justify-center gap-1 rounded py-1.5 text-xs ${tone.accent}`} onClick={sw.newProject}>
        <Plus size={12} />
        新建剧本
      </button>
    </div>
  );
}
