// The project dialog: saves the canvas as a project folder and opens one back.
import { useEffect, useRef, useState } from "react";
import type { CanvasTextBox, DoodleStroke } from "../editor/types";
import type { CanvasPageProps } from "../canvas/CanvasPage";
import { useEditor } from "../editor/context";
import type { AssetsFilter } from "../project/containerPayload";
import { useVelmikCategorizedExport } from "../project/useVelmikCategorizedExport";
import { useVelmikCategorizedImport } from "../project/useVelmikCategorizedImport";
import { errorText, openDialog } from "../shell";
import type { CanvasView, DialogSlot, HistoryAccess, Setter } from "./slotTypes";

type DocumentMembers = "nodes" | "setNodes" | "connections" | "setConnections" | "groups" | "setGroups";

export interface ProjectExportDialogProps extends DialogSlot, HistoryAccess, Pick<CanvasPageProps, DocumentMembers> {
  projectName: string;
  setProjectName(name: string): void;
  canvasTextBoxes: CanvasTextBox[];
  setCanvasTextBoxes: Setter<CanvasTextBox[]>;
  canvasDoodleStrokes: DoodleStroke[];
  setCanvasDoodleStrokes: Setter<DoodleStroke[]>;
  selectedNodeIds: ReadonlySet<string>;
  view: CanvasView;
  setView: Setter<CanvasView>;
}

export type ExportMode = "folder" | "canvas" | "canvas-images" | "canvas-structure";

export const EXPORT_MODES: ReadonlyArray<{ mode: ExportMode; title: string; caption: string; canvasOnly: boolean; assetsFilter: AssetsFilter }> = [
  { mode: "folder", title: "文件夹导出", caption: "画布+历史记录", canvasOnly: false, assetsFilter: "all" },
  { mode: "canvas", title: "导出当前画布内容", caption: "工作流+图片/视频/音频，不含历史", canvasOnly: true, assetsFilter: "all" },
  { mode: "canvas-images", title: "仅工作流+图片", caption: "不含视频/音频，体积更小", canvasOnly: true, assetsFilter: "images-only" },
  { mode: "canvas-structure", title: "仅工作流节点", caption: "仅结构，体积最小、导入最快", canvasOnly: true, assetsFilter: "none" },
];

const CLOSE_DELAY_MS = 1_000;

interface Progress {
  percent: number;
  message: string;
}

export default function ProjectExportDialog(props: ProjectExportDialogProps) {
  const { isOpen, isDark, onClose, projectName, selectedNodeIds, nodes, canvasTextBoxes, canvasDoodleStrokes, history } = props;
  const chatCount = useEditor((s) => s.chatSessions.length);
  const { exportToVelmikContainer, cancelExport } = useVelmikCategorizedExport();
  const { importFromVelmikFolder, cancelImport } = useVelmikCategorizedImport();

  const [tab, setTab] = useState<"export" | "import">("export");
  const [name, setName] = useState(projectName);
  const [mode, setMode] = useState<ExportMode>("folder");
  const [selectionOnly, setSelectionOnly] = useState(false);
  const [busy, setBusy] = useState(false);
  const [writing, setWriting] = useState(false);
  const [progress, setProgress] = useState<Progress>({ percent: 0, message: "" });
  const [failures, setFailures] = useState<{ title: string; list: string[] } | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Bumped by every run and by "取消", so a run that was let go no longer touches the dialog.
  const runToken = useRef(0);

  useEffect(() => setName(projectName), [projectName]);
  const selectedCount = selectedNodeIds.size;
  useEffect(() => {
    if (isOpen && selectedCount === 0) setSelectionOnly(false);
  }, [isOpen, selectedCount]);
  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  if (!isOpen) return null;

  const begin = () => {
    const token = ++runToken.current;
    const live = () => runToken.current === token;
    setBusy(true);
    setFailures(null);
    const report = (percent: number, message: string) => {
      if (live()) setProgress({ percent, message });
    };
    return { live, report };
  };
  const report = (percent: number, message: string) => setProgress({ percent, message });
  const closeSoon = () => {
    closeTimer.current = setTimeout(onClose, CLOSE_DELAY_MS);
  };
  const modeRecord = EXPORT_MODES.find((m) => m.mode === mode)!;

  const runExport = async () => {
    if (!name.trim()) {
      window.alert("请输入项目名称");
      return;
    }
    const { live, report } = begin();
    try {
      const parent = await openDialog({ directory: true, multiple: false, title: "选择导出位置" });
      if (!parent) return;
      const outcome = await exportToVelmikContainer("by-type", `${parent}/${name}`, report, {
        canvasOnly: modeRecord.canvasOnly,
        assetsFilter: modeRecord.assetsFilter,
        exportSelectionOnly: selectionOnly && selectedCount > 0,
        onBackendWrite: () => setWriting(true),
      });
      if (!live()) return;
      if (outcome.failures.length > 0) setFailures({ title: `有 ${outcome.failures.length} 个素材未能导出：`, list: outcome.failures });
      if (outcome.cancelled) report(0, outcome.message);
      else {
        report(100, "导出完成！");
        // What did not travel stays readable; the dialog closes only after a clean export.
        if (outcome.failures.length === 0) closeSoon();
      }
    } catch (e) {
      report(0, `导出失败: ${errorText(e)}`);
    } finally {
      if (live()) {
        setBusy(false);
        setWriting(false);
      }
    }
  };

  const runImport = async () => {
    const { live, report } = begin();
    try {
      const outcome = await importFromVelmikFolder(report);
      if (!outcome || !live()) return;
      if (outcome.failures.length > 0) setFailures({ title: `有 ${outcome.failures.length} 项未能导入：`, list: outcome.failures });
      if (outcome.cancelled) report(0, "导入已取消");
      else if (outcome.success) {
        report(100, "导入完成！");
        if (outcome.failures.length === 0) closeSoon();
      } else report(0, `导入失败: ${outcome.message ?? ""}`);
    } catch (e) {
      report(0, `导入失败: ${errorText(e)}`);
    } finally {
      if (live()) setBusy(false);
    }
  };

  const cancel = () => {
    if (tab === "export") {
      if (!cancelExport()) return;
      report(0, "导出已取消");
    } else {
      cancelImport();
      report(0, "导入已取消");
    }
    runToken.current++;
    setBusy(false);
  };

  const surface = isDark ? "bg-zinc-900 text-zinc-100 border-zinc-700" : "bg-white text-zinc-900 border-zinc-200";
  const choice = (active: boolean) =>
    `w-full rounded-lg border px-3 py-2 text-left disabled:opacity-50 ${active ? "border-blue-500 bg-blue-500/10" : isDark ? "border-zinc-700" : "border-zinc-200"}`;

  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/50" data-panel-slot="project-export-dialog" data-open={String(isOpen)} data-testid="project-dialog">
      <div className={`w-[480px] rounded-xl border p-5 shadow-xl ${surface}`} role="dialog" aria-label="导出/导入项目">
        <div className="mb-4 flex items-center justify-between">
          <h2 className="text-base font-semibold">导出/导入项目</h2>
          <button type="button" title="关闭" onClick={onClose} disabled={busy} className="px-2 disabled:opacity-50">
            ×
          </button>
        </div>
        <div className="mb-4 flex gap-2">
          {(["export", "import"] as const).map((t) => (
            <button key={t} type="button" className={choice(tab === t)} disabled={busy} onClick={() => setTab(t)} data-testid={`project-tab-${t}`}>
              {t === "export" ? "导出" : "导入"}
            </button>
          ))}
        </div>

        {tab === "export" ? (
          <div className="space-y-3">
            <label className="block text-sm">
              项目名称
              <input
                className="mt-1 w-full rounded border px-2 py-1 text-black disabled:opacity-50"
                value={name}
                disabled={busy}
                onChange={(e) => setName(e.target.value)}
                data-testid="export-project-name"
              />
            </label>
            <div className="text-sm">导出方式</div>
            <div className="space-y-2">
              {EXPORT_MODES.map((m) => (
                <button key={m.mode} type="button" className={choice(mode === m.mode)} disabled={busy} onClick={() => setMode(m.mode)} data-testid={`export-mode-${m.mode}`}>
                  <div className="text-sm font-medium">{m.title}</div>
                  <div className="text-xs opacity-70">{m.caption}</div>
                </button>
              ))}
            </div>
            <div className="flex flex-wrap gap-x-4 gap-y-1 text-xs opacity-80" data-testid="export-summary">
              <span>按节点类型分类</span>
              <span>节点：{nodes.length}</span>
              <span>文本批注：{canvasTextBoxes.length}</span>
              <span>涂鸦笔迹：{canvasDoodleStrokes.length}</span>
              {selectedCount > 0 && (
                <label className="flex items-center gap-1">
                  <input type="checkbox" checked={selectionOnly} disabled={busy} onChange={(e) => setSelectionOnly(e.target.checked)} data-testid="selection-only" />
                  {`仅导出选中的 ${selectedCount} 个节点`}
                </label>
              )}
              <span>历史：{modeRecord.canvasOnly ? "不导出" : history.length}</span>
              <span>聊天：{chatCount}</span>
            </div>
          </div>
        ) : (
          <div className="space-y-3">
            <div className="text-sm">导入方式</div>
            <div className={choice(true)}>
              <div className="text-sm font-medium">文件夹导入</div>
              <div className="text-xs opacity-70">导入导出的项目文件夹</div>
            </div>
            <div className="text-xs opacity-70">选择一个导出的项目文件夹进行导入</div>
          </div>
        )}

        {(busy || progress.message) && (
          <div className="mt-4" data-testid="project-progress">
            <div className="h-2 overflow-hidden rounded bg-zinc-500/30">
              <div className="h-full bg-blue-500" style={{ width: `${Math.max(0, Math.min(100, progress.percent))}%` }} />
            </div>
            <div className="mt-1 flex items-center justify-between gap-2 text-xs">
              <span data-testid="project-message">{progress.message}</span>
              {busy && (
                <button
                  type="button"
                  className="rounded border px-2 py-0.5 disabled:opacity-50"
                  disabled={writing}
                  title={writing ? "正在写入项目文件，无法取消" : "取消操作"}
                  onClick={cancel}
                  data-testid="project-cancel"
                >
                  取消
                </button>
              )}
            </div>
          </div>
        )}

        {failures && (
          <div className="mt-3 max-h-40 overflow-auto text-xs text-amber-500" data-testid="project-failures">
            <div>{failures.title}</div>
            <ul className="list-disc pl-4">
              {failures.list.map((f, i) => (
                <li key={i}>{f}</li>
              ))}
            </ul>
          </div>
        )}

        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className="rounded border px-3 py-1 disabled:opacity-50" onClick={onClose} disabled={busy}>
            取消
          </button>
          {tab === "export" ? (
            <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" onClick={() => void runExport()} disabled={busy} data-testid="project-export">
              {busy ? "导出中..." : "导出"}
            </button>
          ) : (
            <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" onClick={() => void runImport()} disabled={busy} data-testid="project-import">
              {busy ? "导入中..." : "导入"}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
