// The full-window dialog "批量素材管理": the whole history as a grid with its local copies,
// selection, deletion with the cached files, a viewer, details and the Eagle import.
import { RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { HistoryItem, HistoryUpdate, LightboxItem } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { deleteHistoryItemsAssets } from "../../media/historyItemAssets";
import { confirmAction } from "../../shell";
import { BatchCard } from "./BatchCard";
import { batchGridColumns, isFailed, TAG } from "./batchRules";
import { BatchDetails, BatchViewer } from "./BatchViewer";
import { convertRemoteMedia } from "./conversion";
import { importToEagle } from "./eagleImport";
import { lookUpLocalMedia, mergeLocalUrls, NO_LOCAL_URLS, type LocalUrls } from "./localLookups";

export interface BatchManageModalProps {
  isOpen: boolean;
  onClose(): void;
  isDark: boolean;
  history: HistoryItem[];
  batchSelectedIds: ReadonlySet<string>;
  onSetBatchSelectedIds(update: ReadonlySet<string> | ((s: ReadonlySet<string>) => ReadonlySet<string>)): void;
  onSetHistory(update: HistoryUpdate): void;
  onSetLightboxItem(item: LightboxItem | null): void;
  onSetLightboxOpen?(open: boolean): void;
  toastSuccess?(message: string): void;
  toastError?(message: string): void;
}

export const selectedDeleteQuestion = (n: number) => `确定要删除选中的 ${n} 项及其本地缓存吗？`;
export const failedDeleteQuestion = (n: number) => `确定要删除 ${n} 个失败项及其本地缓存吗？`;

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

export function BatchManageModal(p: BatchManageModalProps) {
  const { isOpen, history, onSetHistory, onSetBatchSelectedIds } = p;
  const [local, setLocal] = useState<LocalUrls>(NO_LOCAL_URLS);
  const [loadFailed, setLoadFailed] = useState<ReadonlySet<string>>(new Set());
  const [viewerId, setViewerId] = useState<string | null>(null);
  const [detailsId, setDetailsId] = useState<string | null>(null);
  const [storeBump, setStoreBump] = useState(0);
  const [refreshBump, setRefreshBump] = useState(0);
  const columns = batchGridColumns(useWindowWidth());
  const historyRef = useRef(history);
  historyRef.current = history;
  const setHistoryRef = useRef(onSetHistory);
  setHistoryRef.current = onSetHistory;

  useEffect(() => {
    if (!isOpen) return;
    return assetStore.addListener(() => setStoreBump((n) => n + 1));
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen) return;
    const stop = new AbortController();
    void lookUpLocalMedia(history, stop.signal, (found) => setLocal((old) => mergeLocalUrls(old, found))).catch((e: unknown) =>
      console.warn(`${TAG} 本地查找失败:`, e),
    );
    return () => stop.abort();
  }, [isOpen, history, storeBump, refreshBump]);

  // One conversion per opening, over the history as it was when the dialog opened; closing (the
  // table unmounts the dialog) stops it before it writes back.
  useEffect(() => {
    if (!isOpen) return;
    let open = true;
    void convertRemoteMedia([...historyRef.current], { current: () => historyRef.current, setHistory: (u) => setHistoryRef.current(u), isOpen: () => open });
    return () => {
      open = false;
    };
  }, [isOpen]);

  const toast = useCallback((kind: "success" | "error", message: string) => {
    const show = kind === "success" ? p.toastSuccess : p.toastError;
    if (show) show(message);
    else alert(message);
  }, [p.toastSuccess, p.toastError]);

  const remove = useCallback(async (items: HistoryItem[], failureLog: string) => {
    try {
      await deleteHistoryItemsAssets(items);
    } catch (e) {
      console.error(failureLog, e);
    }
    const ids = new Set(items.map((i) => i.id));
    onSetHistory((cur) => cur.filter((i) => !ids.has(i.id)));
    onSetBatchSelectedIds((s) => new Set([...s].filter((id) => !ids.has(id))));
  }, [onSetHistory, onSetBatchSelectedIds]);

  const deleteFailed = async () => {
    const failed = history.filter((i) => isFailed(i, loadFailed));
    if (failed.length === 0) return;
    if (!(await confirmAction(failedDeleteQuestion(failed.length)))) return;
    await remove(failed, `${TAG} 删除失败项缓存失败:`);
    setLoadFailed(new Set());
  };

  const deleteSelected = async () => {
    const chosen = history.filter((i) => p.batchSelectedIds.has(i.id));
    if (chosen.length === 0) return;
    if (!(await confirmAction(selectedDeleteQuestion(chosen.length)))) return;
    await remove(chosen, `${TAG} 批量删除缓存失败:`);
    onSetBatchSelectedIds(new Set());
  };

  const toggle = (id: string) =>
    onSetBatchSelectedIds((s) => {
      const next = new Set(s);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const allSelected = history.length > 0 && history.every((i) => p.batchSelectedIds.has(i.id));

  if (!isOpen) return null;
  const viewer = history.find((i) => i.id === viewerId);
  const details = history.find((i) => i.id === detailsId);
  const mediaOf = (item: HistoryItem) => ({ item, isDark: p.isDark, localUrl: local.main.get(item.id), localMj: local.mj.get(item.id), audioUrl: local.audio.get(item.id) });
  const button = `rounded-md px-3 py-1.5 text-xs ${p.isDark ? "bg-zinc-800 hover:bg-zinc-700" : "bg-zinc-100 hover:bg-zinc-200"}`;
  return (
    <div className="fixed inset-0 z-[200] flex flex-col bg-black/70" data-panel="batch-manage-dialog" data-testid="batch-manage-dialog">
      <div className={`m-4 flex min-h-0 flex-1 flex-col rounded-xl ${p.isDark ? "bg-zinc-900 text-zinc-100" : "bg-white text-zinc-900"}`}>
        <div className="flex items-center gap-2 border-b border-inherit px-4 py-3">
          <h2 className="text-sm font-medium">批量素材管理</h2>
          <span className="text-xs text-zinc-500">已选中 {p.batchSelectedIds.size} 项</span>
          <div className="ml-auto flex items-center gap-2">
            <button type="button" className={button} title="刷新缩略图（重新读取本地缓存）" aria-label="刷新缩略图" onClick={() => setRefreshBump((n) => n + 1)}>
              <RefreshCw size={14} />
            </button>
            <button type="button" className={button} onClick={() => onSetBatchSelectedIds(allSelected ? new Set() : new Set(history.map((i) => i.id)))}>全选</button>
            <button type="button" className={button} title="将当前列表中的素材（或已选中的素材）导入到 Eagle，含本地缓存图片与提示词"
              onClick={() => void importToEagle(history, p.batchSelectedIds, { success: (m) => toast("success", m), error: (m) => toast("error", m) })}>Eagle批量导入</button>
            <button type="button" className={button} title="删除所有生成失败的记录（包括图片加载失败）" onClick={() => void deleteFailed()}>❌ 删除失败</button>
            <button type="button" className={button} disabled={p.batchSelectedIds.size === 0} onClick={() => void deleteSelected()}>🗑️ 批量删除</button>
            <button type="button" className={button} aria-label="关闭" onClick={p.onClose}><X size={14} /></button>
          </div>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-4">
          {history.length === 0 ? (
            <div className="py-20 text-center text-sm text-zinc-500">暂无生成历史</div>
          ) : (
            <div className="grid items-start gap-4" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
              {history.map((item) => (
                <BatchCard
                  key={item.id}
                  item={item}
                  isDark={p.isDark}
                  selected={p.batchSelectedIds.has(item.id)}
                  localUrl={local.main.get(item.id)}
                  localMj={local.mj.get(item.id)}
                  loadFailed={loadFailed}
                  onToggle={() => toggle(item.id)}
                  onOpenViewer={() => setViewerId(item.id)}
                  onOpenDetails={() => setDetailsId(item.id)}
                  onViewLarge={(url) => {
                    p.onSetLightboxItem({ ...item, type: item.type ?? "image", url });
                    p.onSetLightboxOpen?.(true);
                  }}
                  onLoadFailed={() => setLoadFailed((s) => (s.has(item.id) ? s : new Set([...s, item.id])))}
                />
              ))}
            </div>
          )}
        </div>
      </div>
      {viewer && <BatchViewer {...mediaOf(viewer)} onClose={() => setViewerId(null)} />}
      {details && <BatchDetails {...mediaOf(details)} onClose={() => setDetailsId(null)} />}
    </div>
  );
}
