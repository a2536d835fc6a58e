// The dialog "本地存储管理": the download folder, the cache directory, the workflow autosave,
// the page's memory and the asset store's blobs (exported as one archive, or cleared).
import { useEffect, useState } from "react";
import type { HistoryItem, HistoryUpdate } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { memoryMonitor } from "../../media/memoryMonitor";
import type { CleanableNode } from "../../media/nodeCleanup";
import { platformClass } from "../../media/platform";
import { useCacheDirectory } from "../../media/useCacheDirectory";
import { confirmAction, errorText, exists, invoke, isDesktop, openDialog } from "../../shell";
import { Modal } from "../../ui/Modal";
import { DEFAULT_DOWNLOAD_FOLDER, DOWNLOAD_DIRECTORY_KEY, saveToDownloadFolder, storedDownloadFolder } from "../downloads/saving";
import type { StorageAutoSaveServices } from "./autoSaveServices";
import { buildAssetZip } from "./assetZip";
import { BUTTON, HeapBlock, Message, NOTE, Section, useTimedMessage } from "./sections";
import {
  archiveName, cleanupMessage, cutHistory, folderDialogError, historyKeepCount, intervalMinutes, lastTwoParts, TAG,
} from "./storageRules";
import { useMemoryReadings, useStorageUsage, ZERO_USAGE } from "./useStorageState";

export interface StorageManageModalProps extends Partial<StorageAutoSaveServices> {
  isOpen: boolean;
  onClose(): void;
  isDark: boolean;
  nodes?: readonly CleanableNode[];
  history?: readonly HistoryItem[];
  onSetHistory?(update: HistoryUpdate): void;
}

export const NO_ASSETS = "没有可导出的资源";
export const clearQuestion = (n: number) => `确定要清空全部 ${n} 个缓存资源吗？此操作不可撤销。`;
const NEEDS_DESKTOP = "此功能需要在桌面应用中使用";

async function openFolder(path: string): Promise<void> {
  try {
    if (!isDesktop()) throw new Error("Cannot find module");
    await invoke("open_folder_in_explorer", { path: path.trim() });
  } catch (e) {
    const text = errorText(e);
    alert(text.includes("Cannot find module") ? NEEDS_DESKTOP : `打开文件夹失败：${text}`);
  }
}

function DownloadFolderSection() {
  const [folder, setFolder] = useState(() => storedDownloadFolder() ?? DEFAULT_DOWNLOAD_FOLDER);
  const [choosing, setChoosing] = useState(false);
  const choose = async () => {
    setChoosing(true);
    try {
      if (!isDesktop()) throw new Error("Cannot find module");
      const picked = await openDialog({ directory: true, multiple: false, title: "选择下载目录" });
      if (typeof picked !== "string" || !picked) {
        console.log(`${TAG} 用户取消选择下载目录`);
        return;
      }
      try {
        console.log(`${TAG} 下载目录存在:`, await exists(picked));
      } catch (e) {
        console.warn(`${TAG} 无法检查下载目录:`, e);
      }
      localStorage.setItem(DOWNLOAD_DIRECTORY_KEY, picked);
      setFolder(picked);
      alert(`下载目录设置成功！\n\n目录：${picked}\n\n注意：如果下载时遇到权限问题，请选择系统默认目录（如文档、下载等）。`);
    } catch (e) {
      alert(folderDialogError(errorText(e)));
    } finally {
      setChoosing(false);
    }
  };
  return (
    <Section title="下载目录设置">
      <div className="text-xs">当前下载目录：<span className="break-all">{folder}</span></div>
      <div className="flex gap-2">
        <button type="button" className={BUTTON} disabled={choosing} onClick={() => void choose()}>{choosing ? "选择中..." : "选择下载目录"}</button>
        {folder !== DEFAULT_DOWNLOAD_FOLDER && <button type="button" className={BUTTON} title="在资源管理器中打开" onClick={() => void openFolder(folder)}>打开文件夹</button>}
      </div>
      <p className={NOTE}>设置后，所有下载的文件将保存到指定目录。首次设置后，后续下载将自动使用该目录。</p>
    </Section>
  );
}

function CacheDirectorySection({ history, cache }: { history: readonly HistoryItem[]; cache: ReturnType<typeof useCacheDirectory> }) {
  const { config } = cache;
  const available = cache.manager.isAvailable();
  const [syncing, setSyncing] = useState(false);
  const [message, show] = useTimedMessage();
  const status = config.enabled && available ? "已启用" : config.enabled ? "需重新授权" : "未启用";
  const sync = async () => {
    setSyncing(true);
    try {
      await cache.syncHistory(history);
      show(`已同步 ${history.length} 条历史记录到本地缓存`, 3000);
    } catch (e) {
      show(`同步失败：${errorText(e)}`, 5000);
    } finally {
      setSyncing(false);
    }
  };
  const select = () => void cache.selectDirectory().catch((e: unknown) => console.error(`${TAG} 选择缓存目录失败:`, e));
  return (
    <Section title="资源缓存目录">
      <div className="text-xs">状态：{status}</div>
      <div className="text-xs">缓存目录：<span className="break-all">{config.directoryPath || "未选择"}</span></div>
      {config.enabled && !available && <p className="text-xs text-yellow-500">页面刷新后目录访问权限已丢失，请点击"重新授权"按钮重新选择缓存目录以恢复缓存功能。</p>}
      <div className="flex flex-wrap gap-2">
        <button type="button" className={BUTTON} onClick={select}>{config.enabled && !available ? "重新授权" : config.directoryPath ? "更换目录" : "选择缓存目录"}</button>
        {config.directoryPath && <button type="button" className={BUTTON} title="在资源管理器中打开" onClick={() => void openFolder(config.directoryPath)}>打开文件夹</button>}
        {config.enabled && available && (
          <button type="button" className={BUTTON} title="将历史记录同步到本地缓存" disabled={syncing || history.length === 0} onClick={() => void sync()}>同步历史</button>
        )}
        {config.enabled && <button type="button" className={BUTTON} title="禁用本地缓存（不会删除已缓存的文件）" onClick={() => void cache.setEnabled(false)}>禁用</button>}
      </div>
      <Message text={message} />
      <p className={NOTE}>
        选择一个本地目录后，AI 生成或远程下载的素材将按类型（图片/视频/音频）分类缓存；从本机文件夹拖入画布或从剪贴板粘贴的素材会统一写入同目录下的 local 文件夹。
        当浏览器清理 IndexedDB 或页面刷新导致 Blob URL 失效时，可从本地缓存自动恢复。 导出项目时也会优先从本地缓存读取，提升导出速度。
      </p>
    </Section>
  );
}

function AutoSaveSection(p: StorageManageModalProps & { cacheReady: boolean }) {
  const enabled = p.autosaveEnabled ?? false;
  const minutes = p.autosaveIntervalMinutes ?? 5;
  const [field, setField] = useState(String(minutes));
  useEffect(() => setField(String(minutes)), [minutes]);
  const [saving, setSaving] = useState(false);
  const [importing, setImporting] = useState(false);
  const [message, show] = useTimedMessage();
  const saveNow = async () => {
    if (!p.onSaveNow) return;
    setSaving(true);
    try {
      const path = await p.onSaveNow();
      if (path) show(`已保存到：${lastTwoParts(path)}`, 4000);
      else show("保存失败：请先启用资源缓存目录", 5000);
    } catch (e) {
      show(`保存失败：${errorText(e)}`, 5000);
    } finally {
      setSaving(false);
    }
  };
  const importNow = async () => {
    if (!p.onImportAutoSaveJson) return;
    setImporting(true);
    try {
      if (await p.onImportAutoSaveJson()) {
        show("导入成功", 3000);
        p.onClose();
      }
    } catch (e) {
      show(`导入失败：${errorText(e)}`, 5000);
    } finally {
      setImporting(false);
    }
  };
  return (
    <Section title="工作流自动保存" hint="防止画布卡死、白屏丢失内容">
      <label className="flex items-center gap-2 text-xs">
        <input type="checkbox" checked={enabled} onChange={(e) => p.onAutoSaveConfigChange?.(e.target.checked, minutes)} />
        启用
      </label>
      <label className="flex items-center gap-2 text-xs">
        保存间隔（分钟）
        <input type="number" min={1} max={60} aria-label="保存间隔（分钟）" className="w-16 rounded border border-zinc-500/40 bg-transparent px-1" value={field}
          onChange={(e) => setField(e.target.value)}
          onBlur={() => {
            const next = intervalMinutes(field);
            setField(String(next));
            p.onAutoSaveConfigChange?.(enabled, next);
          }} />
        <span className={NOTE}>保存到资源缓存目录 / autosave /</span>
      </label>
      <div className="flex gap-2">
        <button type="button" className={BUTTON} title="立即保存工作流 JSON 到 autosave 目录" disabled={saving || !p.cacheReady || !p.onSaveNow} onClick={() => void saveNow()}>立即保存</button>
        <button type="button" className={BUTTON} title="从自动保存的 JSON 恢复工作流" disabled={importing || !p.onImportAutoSaveJson} onClick={() => void importNow()}>导入自动保存</button>
      </div>
      <Message text={message} />
      <p className={NOTE}>仅保存工作流结构及画布节点引用的图像/视频素材信息（JSON），素材从资源缓存目录读取。文件名格式：项目名_时间.json。</p>
    </Section>
  );
}

function MemorySection({ nodes, history, onSetHistory }: Pick<StorageManageModalProps, "nodes" | "history" | "onSetHistory">) {
  const { heap, systemGb, refreshHeap } = useMemoryReadings(true);
  const [running, setRunning] = useState(false);
  const [message, show] = useTimedMessage();
  const clean = () => {
    if (running) return;
    setRunning(true);
    try {
      const result = memoryMonitor.fullCleanup(nodes ?? [], history ?? []);
      const { kept, removed } = cutHistory(history ?? [], historyKeepCount(platformClass()));
      if (removed > 0) onSetHistory?.(kept);
      refreshHeap();
      show(cleanupMessage(result.nodeResourcesCleaned, removed, result.cachesCleared), 5000);
    } catch (e) {
      show(`清理失败：${errorText(e)}`, 5000);
    } finally {
      setRunning(false);
    }
  };
  return (
    <Section title="内存管理">
      <HeapBlock heap={heap} systemGb={systemGb} />
      <button type="button" className={BUTTON} disabled={running} onClick={clean}>{running ? "清理中..." : "清理内存"}</button>
      <Message text={message} />
      <p className={NOTE}>清理将释放：节点Blob URL、历史记录（Mac/Windows保留最新500条，其他200条）、缩略图缓存、内容缓存</p>
    </Section>
  );
}

function UsageSection() {
  const { usage, setUsage, loading } = useStorageUsage(true);
  const [progress, setProgress] = useState<{ current: number; total: number } | null>(null);
  const exportAll = async () => {
    if (usage.count === 0) return alert(NO_ASSETS);
    if (!(await confirmAction(`确定要导出所有 ${usage.count} 个资源吗？\n总大小: ${usage.formattedSize}`, { kind: "info", title: "导出资源", okLabel: "导出" }))) return;
    try {
      const ids = await assetStore.getAllAssetIds();
      setProgress({ current: 0, total: ids.length });
      const { blob } = await buildAssetZip(ids, (id) => assetStore.getAssetRecord(id), (current, total) => setProgress({ current, total }));
      const folder = await saveToDownloadFolder(blob, archiveName(new Date()), storedDownloadFolder());
      console.log(`${TAG} 资源已导出:`, folder || "(由用户保存)");
    } catch (e) {
      alert(`导出失败：${errorText(e)}`);
    } finally {
      setProgress(null);
    }
  };
  const clearAll = async () => {
    if (!(await confirmAction(clearQuestion(usage.count), { title: "清空缓存", okLabel: "清空" }))) return;
    if (await assetStore.clearAll()) setUsage(ZERO_USAGE);
    else alert("清空失败");
  };
  return (
    <Section title="存储使用情况">
      {loading && <div className="text-xs">计算中...</div>}
      <div className="flex justify-between text-xs"><span>资源数量</span><span data-testid="asset-count">{loading ? "—" : `${usage.count} 个`}</span></div>
      <div className="flex justify-between text-xs"><span>占用空间</span><span>{loading ? "—" : usage.formattedSize}</span></div>
      <div className="flex gap-2">
        <button type="button" className={BUTTON} disabled={progress !== null || usage.count === 0} onClick={() => void exportAll()}>
          {progress ? `导出中... (${progress.current}/${progress.total})` : "导出所有资源"}
        </button>
        <button type="button" className={BUTTON} title="清空所有缓存" aria-label="清空所有缓存" disabled={loading || usage.count === 0} onClick={() => void clearAll()}>清空</button>
      </div>
    </Section>
  );
}

export function StorageManageModal(p: StorageManageModalProps) {
  const cache = useCacheDirectory();
  if (!p.isOpen) return null;
  const cacheReady = cache.config.enabled && cache.manager.isAvailable();
  return (
    <Modal isOpen onClose={p.onClose} title="本地存储管理" theme={p.isDark ? "dark" : "light"}>
      <div className="space-y-3" data-panel="storage-dialog" data-testid="storage-dialog">
        <DownloadFolderSection />
        <CacheDirectorySection history={p.history ?? []} cache={cache} />
        <AutoSaveSection {...p} cacheReady={cacheReady} />
        <MemorySection nodes={p.nodes} history={p.history} onSetHistory={p.onSetHistory} />
        <UsageSection />
      </div>
    </Modal>
  );
}
