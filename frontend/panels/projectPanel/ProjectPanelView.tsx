// The side panel "项目管理": save the canvas over its project or as a new one, with or without its
// media, and open, insert or delete stored projects.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { UNTITLED_PROJECT } from "../../editor/store";
import { confirmAction } from "../../shell";
import { formatProjectTime } from "./formatProjectTime";
import type { ProjectPanelServices, SaveMode } from "./projectPanelTypes";

export interface ProjectPanelViewProps extends ProjectPanelServices {
  isOpen: boolean;
  isDark: boolean;
  onClose(): void;
  /** The canvas's project name. */
  projectName?: string;
}

const TAG = "[ProjectPanel]";
export const deleteQuestion = (name: string) => `确定要删除项目 "${name}" 吗？`;

const MODES: ReadonlyArray<{ mode: SaveMode; label: string; tip: string }> = [
  { mode: "workflow+assets", label: "工作流+图片", tip: "保存画布工作流及节点中的图片/视频/音频（优先本地缓存）" },
  { mode: "workflow-only", label: "仅工作流", tip: "仅保存节点与连接结构，不含图片/视频（体积小、优先本地缓存）" },
];

/** The name "另存为" saves under: the field, else the canvas's name, else the untitled name. */
export function saveAsName(field: string, projectName: string | undefined): string {
  return (field.trim() || projectName?.trim() || UNTITLED_PROJECT).trim();
}

export function ProjectPanelView(p: ProjectPanelViewProps) {
  const { isOpen, onRefreshList } = p;
  const [expanded, setExpanded] = useState<string | null>(null);
  const [saveAsOpen, setSaveAsOpen] = useState(false);
  const [saveAsText, setSaveAsText] = useState("");
  const [mode, setMode] = useState<SaveMode>("workflow+assets");

  const refresh = useRef(onRefreshList);
  refresh.current = onRefreshList;
  useEffect(() => {
    if (isOpen) void refresh.current();
  }, [isOpen]);
  if (!isOpen) return null;

  const busy = p.isSaving || p.isLoading;
  const percent = Math.round(p.progress.percent);
  const saveAs = async () => {
    try {
      await p.onSaveAs(saveAsName(saveAsText, p.projectName), mode);
    } catch (e) {
      console.error(`${TAG} Save as failed:`, e);
    } finally {
      setSaveAsOpen(false);
      setSaveAsText("");
    }
  };
  const remove = async (id: string, name: string) => {
    if (!(await confirmAction(deleteQuestion(name)))) return;
    try {
      await p.onDelete(id);
    } catch (e) {
      console.error(`${TAG} Delete failed:`, e);
    }
    setExpanded((x) => (x === id ? null : x));
  };
  const noCurrent = !p.currentProjectId;
  const surface = p.isDark ? "bg-zinc-900 border-zinc-800 text-zinc-100" : "bg-white border-zinc-200 text-zinc-900";
  const button = "rounded-md border border-zinc-500/40 px-2 py-1 text-xs disabled:opacity-40";
  return (
    <div className={`absolute bottom-2 left-2 top-16 z-50 flex w-[240px] flex-col overflow-hidden rounded-xl border shadow-2xl ${surface}`} data-panel="project-panel" data-testid="project-panel">
      <div className="flex items-center justify-between border-b border-inherit px-3 py-2">
        <span className="text-sm font-medium">项目管理</span>
        <button type="button" aria-label="关闭" onClick={p.onClose}><X size={14} /></button>
      </div>
      {busy && (
        <div className="space-y-1 px-3 py-2 text-xs" data-testid="project-progress">
          <div>{p.isSaving ? "保存中" : "打开中"}… {percent}%</div>
          <div className="h-1 overflow-hidden rounded bg-zinc-500/30">
            <div className="h-full bg-emerald-500" style={{ width: `${Math.min(100, Math.max(0, p.progress.percent))}%` }} />
          </div>
          {p.progress.message && <div className="truncate text-zinc-500" title={p.progress.message}>{p.progress.message}</div>}
        </div>
      )}
      <div className="space-y-2 px-3 py-2">
        <div className="text-xs text-zinc-500">保存内容</div>
        <div className="flex gap-1">
          {MODES.map((m) => (
            <button key={m.mode} type="button" title={m.tip} aria-pressed={mode === m.mode}
              className={`${button} ${mode === m.mode ? "border-orange-500 text-orange-500" : ""}`} onClick={() => setMode(m.mode)}>{m.label}</button>
          ))}
        </div>
        <div className="flex gap-1">
          <button type="button" className={button} disabled={p.isSaving || noCurrent}
            title={noCurrent ? "需先通过「另存为」保存当前工作流" : "覆盖保存当前项目（按上方所选保存内容）"}
            onClick={() => void p.onSaveCurrent(mode)}>保存当前</button>
          <button type="button" className={button} disabled={p.isSaving} title="另存为新项目" onClick={() => setSaveAsOpen(true)}>另存为</button>
        </div>
        {saveAsOpen && (
          <div className="flex gap-1">
            <input autoFocus aria-label="项目名称" className="min-w-0 flex-1 rounded border border-zinc-500/40 bg-transparent px-1 text-xs"
              placeholder={p.projectName || UNTITLED_PROJECT} value={saveAsText} onChange={(e) => setSaveAsText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void saveAs();
                else if (e.key === "Escape") setSaveAsOpen(false);
              }} />
            <button type="button" className={button} onClick={() => void saveAs()}>保存</button>
            <button type="button" className={button} onClick={() => setSaveAsOpen(false)}>取消</button>
          </div>
        )}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {p.currentProjectName && <div className="mb-2 truncate text-xs">当前：{p.currentProjectName}</div>}
        {p.projects.length === 0 ? (
          <div className="py-6 text-center text-xs text-zinc-500">暂无已保存项目<br />点击「另存为」保存当前工作流</div>
        ) : (
          <ul className="space-y-1">
            {p.projects.map((project) => (
              <li key={project.id} data-project-id={project.id} className="rounded-md border border-zinc-500/30">
                <button type="button" className="w-full px-2 py-1.5 text-left" onClick={() => setExpanded((x) => (x === project.id ? null : project.id))}>
                  <div className="truncate text-xs font-medium" title={project.name}>{project.name}</div>
                  <div className="text-[10px] text-zinc-500">{formatProjectTime(project.updatedAt)} · {project.nodeCount} 节点</div>
                </button>
                {expanded === project.id && (
                  <div className="flex gap-1 px-2 pb-2">
                    <button type="button" className={button} disabled={p.isLoading} title="打开（替换当前画布）" onClick={() => void p.onOpen(project.id, project.name)}>打开</button>
                    <button type="button" className={button} disabled={p.isLoading} title="插入到当前画布（不替换现有工作流）" onClick={() => void p.onInsert(project.id)}>插入</button>
                    <button type="button" className={button} onClick={() => void remove(project.id, project.name)}>删除</button>
                  </div>
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
