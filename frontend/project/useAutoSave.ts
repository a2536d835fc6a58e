// Autosave of the canvas into the cache directory's "autosave" folder: a small JSON file with the
// workflow and, for every medium, its asset id and the path of its file in the cache directory.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "../common/records";
import { sanitizeSensitiveData } from "../common/sanitize";
import { assetStore } from "../media/assetStore";
import { dataUrlToBlob } from "../media/blobs";
import { joinCachePath, localCacheManager, safeFileName } from "../media/localCacheManager";
import { errorText, invoke, isDesktop, mkdir, openDialog, readTextFile, writeTextFile } from "../shell";
import { trustedContentAssetId, registerLocalMedia } from "./contentAssets";
import {
  AUTOSAVE_FOLDER,
  autoSaveFileName,
  nodeForFile,
  nodeWithRestoredMedia,
  referencedAssetIds,
  UNNAMED_PROJECT,
  type AutoSaveFile,
} from "./autoSaveFile";

export const FIRST_CHECK_MS = 3_000;
export const CHECK_EVERY_MS = 15_000;
export const FAILURE_REPORT_GAP_MS = 300_000;
export const AUTOSAVE_LOCAL_SOURCE = "file://autosave-local";

export const NOT_DESKTOP = "自动保存需在桌面应用中运行";
export const NO_CACHE_DIR = "自动保存失败：请先在本地存储管理中点击「选择缓存目录」或「更换目录」选择资源缓存目录（需在桌面应用中操作）";
export const CACHE_NOT_READY = "资源缓存目录未就绪，请刷新页面后重试";
export const IMPORT_NEEDS_DESKTOP = "导入自动保存需在桌面应用中运行";
export const NO_NODES = "无效的自动保存文件：缺少 nodes";
const DEFAULT_VIEW: CanvasView = { x: 0, y: 0, zoom: 1 };

type Setter<T> = (value: T) => void;
export type AutoSaveProgress = (percent: number, message: string) => void;

export interface AutoSaveOptions {
  enabled: boolean;
  intervalMinutes: number;
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  view: CanvasView;
  projectName: string;
  /** Not part of the file. */
  history?: unknown;
  /** Replaces the restored parts in one step (the store's `replaceDocument`). */
  replaceDocument(part: { nodes: NodeRecord[]; connections: ConnectionRecord[]; groups: GroupRecord[]; view: CanvasView }): void;
  setProjectName: Setter<string>;
  onSaveSuccess?(path: string): void;
  onSaveFailure?(message: string): void;
}

export interface AutoSave {
  saveNow(): Promise<string | null>;
  importAutoSaveJson(onProgress?: AutoSaveProgress): Promise<boolean>;
  lastSaveTime: number | null;
}

const newAssetId = (): string => `autosave_${Date.now()}_${Math.random().toString(36).slice(2, 10).padEnd(8, "0")}`;
const isPageMedia = (value: unknown): value is string => typeof value === "string" && (value.startsWith("blob:") || value.startsWith("data:"));

function withoutContentIds(node: NodeRecord): NodeRecord {
  const { _contentAssetId: _dropped, ...rest } = node;
  const { _assetId: _old, ...settings } = node.settings ?? {};
  return { ...rest, settings };
}

// Media the page holds only as blob: or data: text get an asset id of their own. The canvas node
// keeps what it has; an id it carries that no longer shows its media is not written.
async function registerUnsavedMedia(node: NodeRecord): Promise<NodeRecord> {
  if (!isPageMedia(node.content) || trustedContentAssetId(node)) return node;
  const id = newAssetId();
  try {
    if (await registerLocalMedia(node.content, { id, remoteUrl: AUTOSAVE_LOCAL_SOURCE, subfolder: "local" })) {
      return { ...node, content: "", _contentAssetId: id, settings: { ...node.settings, _assetId: id } };
    }
    console.warn("[AutoSave] 缓存目录未接收素材，节点媒体未能保存:", node.id);
  } catch (e) {
    console.error("[AutoSave] 保存节点媒体失败:", node.id, errorText(e));
  }
  return withoutContentIds(node);
}

async function copyMissingAssets(ids: readonly string[]): Promise<void> {
  for (const id of ids) {
    if (localCacheManager.hasAsset(id)) continue;
    try {
      const record = await assetStore.getAssetRecord(id);
      if (!record?.blob) {
        console.warn("[AutoSave] 素材不在素材库中，跳过:", id);
        continue;
      }
      const ok = await localCacheManager.saveAsset(id, record.blob, record.mimeType || record.blob.type, record.remoteUrl, record.cacheSubdir);
      if (!ok) console.warn("[AutoSave] 素材未能写入缓存目录，跳过:", id);
    } catch (e) {
      console.error("[AutoSave] 复制素材到缓存目录失败，跳过:", id, errorText(e));
    }
  }
}

function localPaths(dir: string, ids: readonly string[]): Record<string, string> {
  const assets = localCacheManager.getManifest()?.assets ?? {};
  const out: Record<string, string> = {};
  for (const id of ids) {
    const entry = Object.hasOwn(assets, id) ? assets[id] : undefined;
    if (entry) out[id] = joinCachePath(dir, entry.fileName);
  }
  return out;
}

interface SaveInput {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  view: CanvasView;
  projectName: string;
}

type SaveOutcome = { path: string } | { failure: string; throttled: boolean };

/** Writes one autosave file of the snapshot. */
export async function writeAutoSave(input: SaveInput, now: Date = new Date()): Promise<SaveOutcome> {
  if (!isDesktop()) return { failure: NOT_DESKTOP, throttled: false };
  try {
    await localCacheManager.ensureManifestLoaded();
    const dir = localCacheManager.getDirectoryPathVelmik();
    if (!dir) return { failure: NO_CACHE_DIR, throttled: true };
    if (!localCacheManager.getManifest()) return { failure: CACHE_NOT_READY, throttled: true };

    const nodes: NodeRecord[] = [];
    for (const node of input.nodes) nodes.push(await registerUnsavedMedia(node));
    const ids = referencedAssetIds(nodes);
    await copyMissingAssets(ids);
    await localCacheManager.flushManifest();
    // Keys never reach the file; the canvas keeps its nodes as they are.
    const clean = sanitizeSensitiveData({ nodes: nodes.map(nodeForFile), connections: input.connections, groups: input.groups, view: input.view });
    const file: AutoSaveFile = {
      version: 1,
      projectName: input.projectName || UNNAMED_PROJECT,
      nodes: clean.nodes,
      connections: clean.connections,
      groups: clean.groups,
      view: clean.view,
      savedAt: now.toISOString(),
      cacheDir: dir,
      assetIdToLocalPath: localPaths(dir, ids),
    };
    const folder = joinCachePath(dir, AUTOSAVE_FOLDER);
    const path = joinCachePath(folder, autoSaveFileName(file.projectName, now));
    await mkdir(folder, { recursive: true });
    await writeTextFile(path, JSON.stringify(file, null, 2));
    return { path };
  } catch (e) {
    return { failure: `保存失败：${errorText(e)}`, throttled: true };
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// Only files of the current cache directory that its manifest names for the id are read; a path
// the file lists elsewhere is never followed.
function plannedReads(ids: readonly string[], listed: Record<string, unknown>): Array<{ id: string; path: string }> {
  const dir = localCacheManager.getDirectoryPathVelmik();
  const assets = localCacheManager.getManifest()?.assets ?? {};
  const reads: Array<{ id: string; path: string }> = [];
  const skipped: string[] = [];
  for (const id of ids) {
    if (!Object.hasOwn(listed, id)) continue;
    const name = safeFileName(Object.hasOwn(assets, id) ? assets[id]?.fileName : undefined);
    if (!dir || !name) {
      skipped.push(id);
      continue;
    }
    const path = joinCachePath(dir, name.subfolder, name.name);
    if (listed[id] !== path) console.warn("[AutoSave] 忽略文件中指向别处的素材路径:", id, listed[id], "->", path);
    reads.push({ id, path });
  }
  if (skipped.length) console.warn(`[AutoSave] 跳过 ${skipped.length} 个不在当前缓存目录清单中的素材:`, skipped.join(", "));
  return reads;
}

async function loadAsset({ id, path }: { id: string; path: string }): Promise<void> {
  try {
    const answer = await invoke<unknown>("read_file_as_base64", { filePath: path });
    const blob = typeof answer === "string" && answer.startsWith("data:") ? dataUrlToBlob(answer) : null;
    if (!blob) throw new Error("不是 data URL");
    if (!(await assetStore.saveBlobAsset(id, blob, `file://${path}`))) throw new Error("素材库写入失败");
  } catch (e) {
    console.warn("[AutoSave] 加载素材失败，跳过:", id, path, errorText(e));
  }
}

interface RestoredDocument {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  view: CanvasView;
  projectName: string;
}

/** Reads an autosave file and brings its media back into the asset store; changes no canvas. */
export async function readAutoSave(path: string, progress: AutoSaveProgress): Promise<RestoredDocument> {
  progress(15, "正在读取文件...");
  const parsed: unknown = JSON.parse(await readTextFile(path));
  if (!isRecord(parsed) || !Array.isArray(parsed.nodes)) throw new Error(NO_NODES);
  // Opening a file never starts an agent run; a null element is no node.
  const nodes = sanitizeSensitiveData(parsed.nodes.filter(isRecord) as unknown as NodeRecord[]);
  const ids = referencedAssetIds(nodes);
  await localCacheManager.ensureManifestLoaded();
  const reads = plannedReads(ids, isRecord(parsed.assetIdToLocalPath) ? parsed.assetIdToLocalPath : {});
  const n = reads.length;
  if (n) progress(20, `正在从本地缓存加载 ${n} 个素材...`);
  for (const [i, read] of reads.entries()) {
    await loadAsset(read);
    const k = i + 1;
    if (k % 5 === 0) progress(20 + Math.floor((50 * k) / n), `已加载 ${k}/${n} 个素材`);
  }
  progress(75, "正在恢复工作流...");
  const urls = new Map<string, string>();
  for (const id of ids) {
    try {
      const url = await assetStore.getAssetUrl(id);
      if (url) urls.set(id, url);
    } catch (e) {
      console.warn("[AutoSave] 读取素材失败:", id, errorText(e));
    }
  }
  const view = isRecord(parsed.view) ? (parsed.view as unknown as CanvasView) : DEFAULT_VIEW;
  return {
    nodes: nodes.map((node) => nodeWithRestoredMedia(node, urls)),
    connections: Array.isArray(parsed.connections) ? (parsed.connections.filter(isRecord) as unknown as ConnectionRecord[]) : [],
    groups: Array.isArray(parsed.groups) ? (parsed.groups.filter(isRecord) as unknown as GroupRecord[]) : [],
    view,
    projectName: typeof parsed.projectName === "string" ? parsed.projectName : "",
  };
}

export function useAutoSave(options: AutoSaveOptions): AutoSave {
  const latest = useRef(options);
  latest.current = options;
  const lastSave = useRef<number | null>(null);
  const [lastSaveTime, setLastSaveTime] = useState<number | null>(null);
  const lastFailureReport = useRef<number | null>(null);
  const saving = useRef(false);

  const saveNow = useCallback(async (): Promise<string | null> => {
    const o = latest.current;
    saving.current = true;
    try {
      const outcome = await writeAutoSave(o);
      if ("path" in outcome) {
        lastSave.current = Date.now();
        setLastSaveTime(lastSave.current);
        latest.current.onSaveSuccess?.(outcome.path);
        return outcome.path;
      }
      console.error("[AutoSave]", outcome.failure);
      const now = Date.now();
      if (!outcome.throttled || lastFailureReport.current === null || now - lastFailureReport.current >= FAILURE_REPORT_GAP_MS) {
        if (outcome.throttled) lastFailureReport.current = now;
        latest.current.onSaveFailure?.(outcome.failure);
      }
      return null;
    } finally {
      saving.current = false;
    }
  }, []);

  const { enabled, intervalMinutes } = options;
  useEffect(() => {
    if (!isDesktop() || !enabled || !(intervalMinutes >= 1)) return;
    const check = (): void => {
      // A save still running owns this round; the next check tries again.
      if (saving.current) return;
      const last = lastSave.current;
      if (last === null || Date.now() - last >= intervalMinutes * 60_000) void saveNow();
    };
    const first = setTimeout(check, FIRST_CHECK_MS);
    const every = setInterval(check, CHECK_EVERY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [enabled, intervalMinutes, saveNow]);

  const importAutoSaveJson = useCallback(async (onProgress?: AutoSaveProgress): Promise<boolean> => {
    const progress: AutoSaveProgress = (p, m) => onProgress?.(p, m);
    if (!isDesktop()) {
      window.alert(IMPORT_NEEDS_DESKTOP);
      return false;
    }
    try {
      progress(5, "打开文件选择器...");
      const picked = await openDialog({ multiple: false, title: "选择自动保存的 JSON 文件", filters: [{ name: "JSON", extensions: ["json"] }] });
      if (!picked) return false;
      const restored = await readAutoSave(picked, progress);
      const o = latest.current;
      o.replaceDocument({ nodes: restored.nodes, connections: restored.connections, groups: restored.groups, view: restored.view });
      if (restored.projectName) o.setProjectName(restored.projectName);
      progress(100, "恢复完成");
      return true;
    } catch (e) {
      console.error("[AutoSave] 导入自动保存失败:", errorText(e));
      throw e;
    }
  }, []);

  return { saveNow, importAutoSaveJson, lastSaveTime };
}
