// The side panel "RH AI 应用库": the saved workflows and apps in two tabs, renamed, deleted or
// filled back into a node by the frame.
import { Image as ImageIcon, X } from "lucide-react";
import { useState } from "react";
import type { RhLibraryEntry } from "../../editor/types";
import { confirmAction } from "../../shell";

export interface RhAppLibraryViewProps {
  isDark: boolean;
  rhAppLibrary: readonly RhLibraryEntry[];
  onClose(): void;
  onDeleteItem(id: string): void;
  onUpdateItem(id: string, patch: Partial<RhLibraryEntry>): void;
  onFillToNode(entry: RhLibraryEntry): void;
}

type Tab = "workflow" | "app";

export const DELETE_APP_QUESTION = "确定删除此应用？";
export const tabOf = (entry: RhLibraryEntry): Tab => (entry.type === "workflow" ? "workflow" : "app");
const shownName = (entry: RhLibraryEntry): string => entry.customName || entry.webappName || "";
const EMPTY: Record<Tab, string> = {
  workflow: "暂无工作流，在 RH Comfy 节点获取工作流后点击「保存到应用库」",
  app: "暂无应用，在 RH 节点输入 ID 并点击「获取应用信息」后会自动保存",
};

function Entry({ entry, onRename, ...p }: { entry: RhLibraryEntry; onRename(): void } & Pick<RhAppLibraryViewProps, "onDeleteItem" | "onFillToNode">) {
  const cover = entry.covers?.[0];
  const src = cover?.thumbnailUri || cover?.url;
  const button = "rounded border border-zinc-500/40 px-1.5 py-0.5 text-[10px]";
  return (
    <div className="flex cursor-pointer gap-2 rounded-md border border-zinc-500/30 p-1.5" data-rh-entry={entry.id} title="点击填充到选中的 RH 节点" onClick={() => p.onFillToNode(entry)}>
      {src ? <img src={src} alt="" className="h-14 w-14 shrink-0 rounded object-cover" /> : <div className="flex h-14 w-14 shrink-0 items-center justify-center rounded bg-zinc-500/20"><ImageIcon size={18} /></div>}
      <div className="min-w-0 flex-1">
        <div className="truncate text-xs font-medium">{shownName(entry)}</div>
        <div className="truncate text-[10px] text-zinc-500">{tabOf(entry) === "workflow" ? `Workflow ID: ${entry.webappId}` : `ID: ${entry.webappId}`}</div>
        <div className="mt-1 flex gap-1" onClick={(e) => e.stopPropagation()}>
          <button type="button" className={button} title="修改名称" onClick={onRename}>重命名</button>
          <button type="button" className={button} title="填充到 RH 节点" onClick={() => p.onFillToNode(entry)}>填充</button>
          <button type="button" className={button}
            onClick={() => void confirmAction(DELETE_APP_QUESTION).then((yes) => yes && p.onDeleteItem(entry.id), (e: unknown) => console.error("[RhAppLibrary] 删除确认失败:", e))}>删除</button>
        </div>
      </div>
    </div>
  );
}

export function RhAppLibraryView(p: RhAppLibraryViewProps) {
  const [tab, setTab] = useState<Tab>("workflow");
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const counts = { workflow: 0, app: 0 };
  for (const e of p.rhAppLibrary) counts[tabOf(e)]++;
  const shown = p.rhAppLibrary.filter((e) => tabOf(e) === tab);
  const commit = () => {
    if (!editing) return;
    const text = editing.text.trim();
    if (text) p.onUpdateItem(editing.id, { customName: text });
    setEditing(null);
  };
  const surface = p.isDark ? "bg-zinc-900 border-zinc-800 text-zinc-100" : "bg-white border-zinc-200 text-zinc-900";
  return (
    <div className={`absolute bottom-2 left-2 top-16 z-50 flex w-[240px] flex-col overflow-hidden rounded-xl border shadow-2xl ${surface}`} data-panel="rh-app-library-panel" data-testid="rh-app-library-panel">
      <div className="flex items-center justify-between border-b border-inherit px-3 py-2">
        <span className="text-sm font-medium">RH AI 应用库</span>
        <button type="button" aria-label="关闭" onClick={p.onClose}><X size={14} /></button>
      </div>
      <div className="flex gap-1 px-3 pt-2" role="tablist">
        {(["workflow", "app"] as const).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t}
            className={`flex-1 rounded px-2 py-1 text-xs ${tab === t ? "bg-orange-500 text-white" : "bg-zinc-500/10"}`} onClick={() => setTab(t)}>
            {t === "workflow" ? "工作流" : "AI 应用"}{counts[t] > 0 ? ` ${counts[t]}` : ""}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 space-y-1.5 overflow-y-auto p-3">
        {shown.length === 0 && <div className="py-6 text-center text-xs text-zinc-500">{EMPTY[tab]}</div>}
        {shown.map((entry) =>
          editing?.id === entry.id ? (
            <input key={entry.id} autoFocus aria-label="应用名称" className="w-full rounded border border-zinc-500/40 bg-transparent px-1 text-xs" value={editing.text}
              onChange={(e) => setEditing({ id: entry.id, text: e.target.value })} onBlur={commit}
              onKeyDown={(e) => {
                if (e.key === "Enter") commit();
                else if (e.key === "Escape") setEditing(null);
              }} />
          ) : (
            <Entry key={entry.id} entry={entry} onDeleteItem={p.onDeleteItem} onFillToNode={p.onFillToNode} onRename={() => setEditing({ id: entry.id, text: shownName(entry) })} />
          ),
        )}
      </div>
    </div>
  );
}
