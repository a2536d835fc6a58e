// Opening a project folder: the backend reads the container, the page loads its asset files into
// the asset store and the cache directory, resolves the "@asset:" references and replaces the
// document in one step.
import { useMemo } from "react";
import { getDisplayProjectName } from "../common/projectName";
import { useEditorStore } from "../editor/context";
import type { DocumentReplacement, EditorStore } from "../editor/store";
import { assetStore } from "../media/assetStore";
import { blobToDataUrl, dataUrlToBlob } from "../media/blobs";
import { containsBase64Media, hydrateProjectData } from "../media/blobSerialization";
import { registerDisplayUrlAssetId } from "../media/displayUrlRegistry";
import { localCacheManager } from "../media/localCacheManager";
import { createThumbnailBlobForPreview } from "../media/mediaFetch";
import { errorText, invoke, joinPath, openDialog } from "../shell";
import { idsNeedingThumbnails, resolveAssetReferences } from "./assetReferences";
import { collectImportedProject, mergeChatSessions } from "./importedProject";
import { safeAssetFileName } from "./safeNames";

/** Percent and message of a long project operation. */
export type ProjectProgress = (percent: number, message: string) => void;

export interface ImportOutcome {
  success: boolean;
  nodeCount?: number;
  connectionCount?: number;
  historyCount?: number;
  groupCount?: number;
  message?: string;
  cancelled?: boolean;
  /** What could not be imported (assets, skipped entries), one text each; shown under the result. */
  failures: string[];
}

export interface VelmikImport {
  /** Asks for a folder, then imports it; null when the chooser was cancelled. */
  importFromVelmikFolder(onProgress: ProjectProgress): Promise<ImportOutcome | null>;
  importFromVelmikContainer(containerPath: string, onProgress: ProjectProgress): Promise<ImportOutcome>;
  cancelImport(): void;
}

/** The cancellation flag of one run. */
export interface ImportRun {
  cancelled: boolean;
}

/** Up to this many asset files are read at once; more go in groups of `READ_GROUP`. */
export const READ_ALL_LIMIT = 16;
export const READ_GROUP = 12;

interface AssetFile {
  id: string;
  fileName: string;
}

interface LoadedAsset {
  blob: Blob;
  url: string;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// The backend lists its own "assets" folder; anything else must not reach a path.
const isPlainFileName = (name: string): boolean => name !== "" && name !== "." && name !== ".." && !/[/\0]/.test(name);

function cacheSubfolderOf(id: string): string | undefined {
  if (id.startsWith("preview_") || id.startsWith("thumb_")) return "thumbnails";
  if (id.startsWith("local_")) return "local";
  return undefined;
}

function assetFilesOf(result: Record<string, unknown>, failures: string[]): AssetFile[] {
  const listed = Array.isArray(result.asset_files) ? result.asset_files : [];
  const files: AssetFile[] = [];
  const seen = new Set<string>();
  let invalid = 0;
  for (const entry of listed) {
    if (!isRecord(entry) || typeof entry.id !== "string" || typeof entry.fileName !== "string") {
      invalid++;
      continue;
    }
    // Two files of one id: the first takes the references, as the backend does.
    if (seen.has(entry.id)) {
      failures.push(`资源 ${entry.fileName} 与前一文件 id 相同，已忽略`);
      continue;
    }
    seen.add(entry.id);
    files.push({ id: entry.id, fileName: entry.fileName });
  }
  if (invalid) failures.push(`跳过无效资源条目 ×${invalid}`);
  return files;
}

/** Reads one asset file of the container and stores it; resolves to its blob and display URL. */
async function loadAsset(containerPath: string, file: AssetFile, created: string[]): Promise<LoadedAsset> {
  if (!isPlainFileName(file.fileName)) throw new Error("文件名无效");
  const filePath = await joinPath(containerPath, "assets", file.fileName);
  const dataUrl = await invoke<unknown>("read_file_as_base64", { filePath });
  const blob = typeof dataUrl === "string" ? dataUrlToBlob(dataUrl, "application/octet-stream") : null;
  if (!blob) throw new Error("读取结果不是可解码的数据 URL");
  const remoteUrl = `file://import/${encodeURIComponent(file.fileName)}`;
  const subfolder = cacheSubfolderOf(file.id);
  // Storing may fail; the medium still shows for this session from its own blob URL.
  if (!(await assetStore.saveBlobAsset(file.id, blob, remoteUrl, subfolder))) console.warn("[Import] 资源未能存入素材库:", file.id);
  if (localCacheManager.isAvailable()) {
    try {
      if (!(await localCacheManager.saveAsset(file.id, blob, blob.type || "application/octet-stream", remoteUrl, subfolder))) {
        console.warn("[Import] 资源未能写入缓存目录:", file.id);
      }
    } catch (e) {
      console.warn("[Import] 资源写入缓存目录失败:", file.id, e);
    }
  }
  let url = await assetStore.getAssetUrl(file.id);
  if (!url) {
    url = URL.createObjectURL(blob);
    created.push(url);
  }
  return { blob, url };
}

/** Writes the 720 px preview of an image asset into the container; resolves to its blob URL, or null for other media. */
async function writeThumbnail(containerPath: string, id: string, asset: LoadedAsset, created: string[]): Promise<string | null> {
  if (!asset.blob.type.startsWith("image/")) return null;
  const preview = await createThumbnailBlobForPreview(asset.blob);
  if (!preview) return null;
  const path = await joinPath(containerPath, "thumbnails", `thumb_${safeAssetFileName(id)}.jpg`);
  await invoke("write_base64_to_file", { path, base64Data: await blobToDataUrl(preview) });
  const url = URL.createObjectURL(preview);
  created.push(url);
  registerDisplayUrlAssetId(url, id);
  return url;
}

/**
 * One import of the container at `containerPath` into the store. Nothing in the document changes
 * until the single update at the end; a cancelled run resolves with `cancelled`, a failed one rejects.
 */
async function runContainerImport(store: EditorStore, containerPath: string, onProgress: ProjectProgress, run: ImportRun): Promise<ImportOutcome> {
  const failures: string[] = [];
  const cancelled = (): ImportOutcome => ({ success: false, message: "导入已取消", cancelled: true, failures });
  // Blob URLs of this run that nothing shows when the run does not finish.
  const created: string[] = [];
  let applied = false;
  try {
    if (run.cancelled) return cancelled();
    onProgress(10, "正在读取项目文件...");
    let result: unknown;
    try {
      result = await invoke<unknown>("import_categorized_project", { path: containerPath, streamAssets: true });
    } catch (e) {
      throw new Error(errorText(e), { cause: e });
    }
    if (run.cancelled) return cancelled();
    if (!isRecord(result)) throw new Error("项目数据无效");
    if (Array.isArray(result.failures)) for (const f of result.failures) failures.push(typeof f === "string" ? f : errorText(f));
    const project = "data" in result ? result.data : result;
    if (!isRecord(project)) throw new Error("项目数据无效");

    onProgress(50, "正在处理资源文件...");
    const files = assetFilesOf(result, failures);
    const loaded = new Map<string, LoadedAsset>();
    if (files.length) {
      if (localCacheManager.isAvailable()) {
        // Without a manifest the cache copies are skipped; the asset store still holds each file.
        await localCacheManager.ensureManifestLoaded().catch((e: unknown) => console.warn("[Import] 缓存目录清单读取失败:", e));
      }
      const all = files.length <= READ_ALL_LIMIT;
      const size = all ? files.length : READ_GROUP;
      for (let start = 0; start < files.length; start += size) {
        if (run.cancelled) return cancelled();
        const group = files.slice(start, start + size);
        const outcomes = await Promise.allSettled(group.map((f) => loadAsset(containerPath, f, created)));
        outcomes.forEach((o, i) => {
          const file = group[i]!;
          if (o.status === "fulfilled") loaded.set(file.id, o.value);
          else {
            console.warn("[Import] 资源读取失败，引用保持不变:", file.fileName, o.reason);
            failures.push(`读取资源失败 ${file.fileName}: ${errorText(o.reason)}`);
          }
        });
        const done = start + group.length;
        const percent = all ? 75 : 50 + Math.floor((25 * done) / files.length);
        onProgress(percent, `已加载资源 ${done}/${files.length}...`);
      }
    }

    const thumbnails = new Map<string, string>();
    const marked = idsNeedingThumbnails(project, new Set(loaded.keys()));
    if (marked.size) {
      onProgress(76, `正在生成缩略图（${marked.size} 张）并保存到 thumbnails 文件夹...`);
      for (const id of marked) {
        if (run.cancelled) return cancelled();
        try {
          const url = await writeThumbnail(containerPath, id, loaded.get(id)!, created);
          if (url) thumbnails.set(id, url);
        } catch (e) {
          // The reference then shows the asset itself.
          console.warn("[Import] 缩略图生成失败:", id, e);
        }
      }
    }

    const display = new Map([...loaded].map(([id, a]) => [id, a.url]));
    const collected = collectImportedProject(resolveAssetReferences(project, { display, thumbnails }));
    failures.push(...collected.skipped);
    onProgress(80, `已导入 ${collected.nodes.length} 个节点...`);
    if (run.cancelled) return cancelled();

    let lists = { nodes: collected.nodes, connections: collected.connections, history: collected.history, groups: collected.groups };
    if (containsBase64Media(lists)) {
      onProgress(85, "正在优化图片数据（Base64 → Blob URL）...");
      try {
        lists = (await hydrateProjectData(lists)).data;
      } catch (e) {
        console.warn("[Import] 数据转换失败，按原样导入:", e);
      }
    }

    onProgress(95, "正在更新项目...");
    if (run.cancelled) return cancelled();
    const state = store.getState();
    const replacement: Partial<DocumentReplacement> = {
      nodes: lists.nodes,
      connections: lists.connections,
      canvasTextBoxes: collected.canvasTextBoxes,
      canvasDoodleStrokes: collected.canvasDoodleStrokes,
      chatSessions: mergeChatSessions(state.chatSessions, collected.chatSessions),
    };
    // A project saved without history or groups leaves the current ones.
    if (lists.history.length) replacement.history = lists.history;
    if (lists.groups.length) replacement.groups = lists.groups;
    state.replaceDocument(replacement);
    if (collected.projectName !== undefined) state.setProjectName(getDisplayProjectName(collected.projectName));
    applied = true;

    onProgress(100, "导入完成！");
    return {
      success: true,
      nodeCount: lists.nodes.length,
      connectionCount: lists.connections.length,
      historyCount: lists.history.length,
      groupCount: lists.groups.length,
      failures,
    };
  } finally {
    if (!applied) for (const url of created) URL.revokeObjectURL(url);
  }
}

/** The import's operations over one store; one run at a time is the one `cancelImport` stops. */
export function createVelmikImport(store: EditorStore): VelmikImport {
  let current: ImportRun | null = null;
  const importFromVelmikContainer = async (containerPath: string, onProgress: ProjectProgress): Promise<ImportOutcome> => {
    const run: ImportRun = { cancelled: false };
    current = run;
    try {
      return await runContainerImport(store, containerPath, onProgress, run);
    } finally {
      if (current === run) current = null;
    }
  };
  const importFromVelmikFolder = async (onProgress: ProjectProgress): Promise<ImportOutcome | null> => {
    onProgress(5, "打开文件夹选择器...");
    let picked: string | null;
    try {
      picked = await openDialog({ directory: true, multiple: false, title: "选择导出的项目文件夹" });
    } catch (e) {
      throw new Error(errorText(e), { cause: e });
    }
    const path = Array.isArray(picked) ? (picked[0] as string | undefined) : picked;
    if (!path) return null;
    return importFromVelmikContainer(path, onProgress);
  };
  const cancelImport = (): void => {
    if (current) current.cancelled = true;
  };
  return { importFromVelmikFolder, importFromVelmikContainer, cancelImport };
}

export function useVelmikCategorizedImport(): VelmikImport {
  const store = useEditorStore();
  return useMemo(() => createVelmikImport(store), [store]);
}
