// The export run: builds the container payload from a store snapshot, reads the travelling
// assets from the cache directory and hands everything to the backend's categorized export
// through a temporary payload file; above 15 assets the backend copies the cache files by path.
import { generateId } from "../common/ids";
import { sanitizeSensitiveData } from "../common/sanitize";
import { getNodeTypeName } from "../canvas/nodeFactory";
import type { NodeRecord } from "../common/records";
import type { HistoryItem } from "../editor/types";
import { localCacheManager, type CacheManifest } from "../media/localCacheManager";
import { errorText, exists, invoke } from "../shell";
import {
  assetTypeOf,
  blankChatAttachments,
  cacheFilePath,
  candidateAssetIds,
  categorizeByType,
  contentAssetIdOf,
  CONTAINER_VERSION,
  filterAssets,
  payloadPieces,
  rewriteHistoryItem,
  rewriteNode,
  selectExported,
  type AssetRecord,
  type AssetsFilter,
  type AssetType,
  type ContainerPayload,
  type ExportOptions,
  type ExportSnapshot,
} from "./containerPayload";
import { registerLocalMedia, trustedContentAssetId } from "./contentAssets";
import type { ProjectProgress } from "./useVelmikCategorizedImport";

export const NO_CACHE_DIRECTORY = "未检测到可用的资源缓存目录，请先在存储管理中启用并选择缓存目录后再导出";
export const EXPORT_CANCELLED = "导出已取消";
export const INLINE_ASSET_LIMIT = 15;
export const TEMP_BATCH_SIZE = 12;
export const READ_BATCH_SIZE = 12;
const LOCAL_SOURCE = "file://export-local";

export interface ExportOutcome {
  success: boolean;
  message: string;
  cancelled?: boolean;
  assetCount?: number;
  nodeCount?: number;
  historyCount?: number;
  /** What did not reach the folder: the backend's failures, unreadable cache files, media that could not travel. */
  failures: string[];
}

export interface ExportRunOptions extends ExportOptions {
  /** Called right before the backend starts writing the folder; from then on the run cannot be cancelled. */
  onBackendWrite?(): void;
}

/** A run's cancellation flag; it is honoured only until the backend write begins. */
export class ExportRun {
  private cancelled = false;
  private writing = false;
  /** True when the flag was set; false once the backend is writing. */
  cancel(): boolean {
    if (this.writing) return false;
    this.cancelled = true;
    return true;
  }
  get isCancelled(): boolean {
    return this.cancelled;
  }
  startWriting(): void {
    this.writing = true;
  }
}

class Cancelled extends Error {}

const label = (node: NodeRecord) => node.nodeName || node.id;

/**
 * Copies of the nodes whose content asset id can be trusted; page-local media without one are
 * stored afresh (sub-folder "local") so that they travel instead of being blanked.
 */
async function withTrustedMedia(nodes: NodeRecord[], failures: string[]): Promise<NodeRecord[]> {
  return Promise.all(
    nodes.map(async (node) => {
      const trusted = trustedContentAssetId(node);
      const stale = contentAssetIdOf(node) !== undefined && trusted === undefined;
      const copy: NodeRecord = stale ? { ...node, _contentAssetId: undefined, settings: { ...node.settings, _assetId: undefined } } : node;
      const content = node.content;
      if (trusted || !(content?.startsWith("blob:") || content?.startsWith("data:"))) return copy;
      const id = `local_${generateId()}`;
      try {
        if (await registerLocalMedia(content, { id, remoteUrl: LOCAL_SOURCE, subfolder: "local" })) return { ...copy, _contentAssetId: id };
        failures.push(`${label(node)}: 无法写入资源缓存目录`);
      } catch (e) {
        failures.push(`${label(node)}: ${errorText(e)}`);
      }
      return copy;
    }),
  );
}

async function withRegisteredHistory(history: HistoryItem[], failures: string[]): Promise<HistoryItem[]> {
  return Promise.all(
    history.map(async (item) => {
      const url = item.url;
      if (item._assetId || !(url?.startsWith("blob:") || url?.startsWith("data:"))) return item;
      const id = `local_${generateId()}`;
      try {
        if (await registerLocalMedia(url, { id, remoteUrl: LOCAL_SOURCE, subfolder: "local" })) return { ...item, _assetId: id };
        failures.push(`${item.id}: 无法写入资源缓存目录`);
      } catch (e) {
        failures.push(`${item.id}: ${errorText(e)}`);
      }
      return item;
    }),
  );
}

interface ReadJob {
  id: string;
  path: string;
  assetType: AssetType;
}

interface AssetFileRef {
  id: string;
  path: string;
  assetType: string;
  filename: string;
}

/** The read jobs of the travelling candidates, in candidate order, already filtered by type. */
function readJobs(ids: string[], manifest: CacheManifest, directory: string, filter: AssetsFilter): ReadJob[] {
  const jobs = new Map<string, ReadJob>();
  for (const id of ids) {
    const entry = manifest.assets[id];
    if (entry?.fileName) jobs.set(id, { id, path: cacheFilePath(directory, entry.fileName), assetType: assetTypeOf(id, entry.mimeType) });
  }
  return [...filterAssets(jobs, filter).values()];
}

/** One batch of concurrent reads; an unreadable file is left out and listed, in batch order otherwise. */
async function readBatch(batch: ReadJob[], failures: string[]): Promise<Array<{ job: ReadJob; data: string }>> {
  const results = await Promise.all(
    batch.map((job) =>
      invoke<unknown>("read_file_as_base64", { filePath: job.path }).then(
        (data) => (typeof data === "string" && data.startsWith("data:") ? data : Promise.reject(new Error("not a data URL"))),
        (e) => Promise.reject(new Error(errorText(e))),
      ).then(
        (data) => ({ job, data }),
        (e: Error) => {
          console.warn(`[Export] Cache file of ${job.id} unreadable, left out:`, e.message);
          failures.push(`${job.id}: ${e.message}`);
          return null;
        },
      ),
    ),
  );
  return results.filter((r) => r !== null);
}

/** Few assets: read them all, to travel inline. */
async function readInline(jobs: ReadJob[], failures: string[]): Promise<Map<string, AssetRecord>> {
  const read = new Map<string, AssetRecord>();
  for (let i = 0; i < jobs.length; i += READ_BATCH_SIZE) {
    for (const { job, data } of await readBatch(jobs.slice(i, i + READ_BATCH_SIZE), failures)) {
      read.set(job.id, { id: job.id, data, assetType: job.assetType, filename: job.id });
    }
  }
  return read;
}

/**
 * Many assets: the backend copies each cache file from where it lies and leaves it there (it
 * removes only files of its own temporary folder), so no medium passes through the page.
 * A cache file that is not there is left out and listed, like an unreadable one.
 */
async function cacheFileRefs(jobs: ReadJob[], check: () => void, failures: string[]): Promise<Map<string, AssetFileRef>> {
  const refs = new Map<string, AssetFileRef>();
  for (let i = 0; i < jobs.length; i += READ_BATCH_SIZE) {
    check();
    const batch = jobs.slice(i, i + READ_BATCH_SIZE);
    const found = await Promise.all(
      batch.map((job) =>
        exists(job.path).then(
          (there) => there || (failures.push(`${job.id}: 缓存文件不存在: ${job.path}`), false),
          (e: unknown) => (failures.push(`${job.id}: ${errorText(e)}`), false),
        ),
      ),
    );
    batch.forEach((job, k) => {
      if (found[k]) refs.set(job.id, { id: job.id, path: job.path, assetType: job.assetType, filename: job.id });
      else console.warn(`[Export] Cache file of ${job.id} missing, left out`);
    });
  }
  return refs;
}

function sanitizeElements(list: unknown[]): unknown[] {
  return list.map((element) => {
    try {
      return sanitizeSensitiveData(element);
    } catch (e) {
      console.warn("[Export] An element could not be copied and is written as null:", e);
      return null;
    }
  });
}

function backendFailures(result: unknown): string[] {
  const failures = (result as { failures?: unknown } | null)?.failures;
  return Array.isArray(failures) ? failures.map((f) => (typeof f === "string" ? f : errorText(f))) : [];
}

/** One export run over a snapshot; resolves to the outcome, rejects with the failing step's text. */
export async function exportContainer(
  snapshot: ExportSnapshot,
  containerPath: string,
  onProgress: ProjectProgress,
  options: ExportRunOptions,
  run: ExportRun,
): Promise<ExportOutcome> {
  const failures: string[] = [];
  const check = () => {
    if (run.isCancelled) throw new Cancelled();
  };
  try {
    check();
    onProgress(10, "准备导出数据...");
    await localCacheManager.ensureManifestLoaded();
    const directory = localCacheManager.getDirectoryPathVelmik();
    if (!directory || !localCacheManager.getManifest()) throw new Error(NO_CACHE_DIRECTORY);

    const selection = selectExported(snapshot, options.exportSelectionOnly);
    const travels = options.assetsFilter !== "none";
    const nodesIn = travels ? await withTrustedMedia(selection.nodes, failures) : selection.nodes;
    const historyIn = options.canvasOnly ? [] : await withRegisteredHistory(snapshot.history, failures);
    const { nodes, categories } = categorizeByType(nodesIn, selection.connections, getNodeTypeName);
    check();
    onProgress(30, "正在提取资源文件...");

    const manifest = localCacheManager.getManifest();
    if (!manifest) throw new Error(NO_CACHE_DIRECTORY);
    const candidates = travels ? candidateAssetIds(nodes, historyIn, manifest, options.canvasOnly) : [];
    const jobs = readJobs(candidates, manifest, directory, options.assetsFilter);
    check();
    if (jobs.length > 0) onProgress(35, `正在从本地缓存读取 (${jobs.length} 个文件)...`);
    // Above the inline limit the backend copies the cache files themselves.
    const asFiles = jobs.length > INLINE_ASSET_LIMIT;
    const inlineAssets = asFiles ? new Map<string, AssetRecord>() : await readInline(jobs, failures);
    const staged = asFiles ? await cacheFileRefs(jobs, check, failures) : new Map<string, AssetFileRef>();
    const assets: ReadonlyMap<string, unknown> = asFiles ? staged : inlineAssets;

    const blanked: string[] = [];
    const total = Math.max(1, historyIn.length + nodes.length);
    let done = 0;
    const step = () => {
      check();
      done++;
      if (travels) onProgress(30 + Math.floor((20 * done) / total), `正在提取资源文件... (${done}/${total})`);
    };
    const history = historyIn.map((item) => {
      step();
      const where: string[] = [];
      const copy = rewriteHistoryItem(item, assets, where);
      blanked.push(...where.map((w) => `历史 ${item.id}: ${w}`));
      return copy;
    });
    const rewritten = nodes.map((node) => {
      step();
      const where: string[] = [];
      const copy = rewriteNode(node, assets, manifest, options.assetsFilter, where);
      blanked.push(...where.map((w) => `${label(node)}: ${w}`));
      return copy;
    });
    // "images-only" and "none" leave media behind on purpose.
    if (options.assetsFilter === "all") failures.push(...blanked.map((b) => `${b} 无法随项目导出`));
    check();
    onProgress(50, `已提取 ${assets.size} 个资源文件...`);

    check();
    onProgress(70, "正在处理敏感数据...");
    const payload: ContainerPayload = sanitizeSensitiveData({
      version: CONTAINER_VERSION,
      nodes: [],
      connections: selection.connections,
      groups: selection.groups,
      canvasTextBoxes: snapshot.canvasTextBoxes,
      canvasDoodleStrokes: snapshot.canvasDoodleStrokes,
      view: { x: 0, y: 0, zoom: 1 },
      projectName: containerPath,
      history: [],
      chatSessions: [],
      timestamp: new Date().toISOString(),
      _categorization: {
        mode: "by-type",
        categories,
        totalNodes: rewritten.length,
        totalConnections: selection.connections.length,
        totalHistoryItems: history.length,
        totalCanvasTextBoxes: snapshot.canvasTextBoxes.length,
        totalCanvasDoodleStrokes: snapshot.canvasDoodleStrokes.length,
      },
    });

    // Element by element, so that one element that cannot be copied does not end the export.
    payload.nodes = sanitizeElements(rewritten);
    payload.history = sanitizeElements(history);
    payload.chatSessions = sanitizeElements(blankChatAttachments(snapshot.chatSessions));

    onProgress(75, "正在序列化数据...");
    let pieces: string[];
    try {
      pieces = payloadPieces(payload);
    } catch (e) {
      console.error("[Export] Serialisation failed:", e);
      throw new Error("数据序列化失败，请尝试减少画布内容或历史记录", { cause: e });
    }
    const payloadJsonPath = await invoke<string>("get_export_temp_file_path");
    await invoke("write_file_chunked", { path: payloadJsonPath, chunks: pieces });

    const assetFileRefs = asFiles && staged.size > 0 ? [...staged.values()] : undefined;
    if (assetFileRefs) {
      // The backend copies the files itself; the reports keep their place in the run.
      const n = assetFileRefs.length;
      onProgress(78, `正在写入资源到临时目录（${n} 个）...`);
      for (let written = Math.min(TEMP_BATCH_SIZE, n); ; written = Math.min(written + TEMP_BATCH_SIZE, n)) {
        onProgress(78 + Math.floor((15 * written) / n), `已写入 ${written}/${n} 个资源...`);
        if (written === n) break;
      }
    }
    const inline = [...inlineAssets.values()];

    // The last point where "取消" can still be honest: past it the folder is being written.
    check();
    run.startWriting();
    options.onBackendWrite?.();
    const result = await invoke<unknown>("export_categorized_project", {
      path: containerPath,
      payloadJson: null,
      payloadJsonPath,
      assets: inline.map(({ id, data, assetType, filename }) => ({ id, data, assetType, filename })),
      ...(assetFileRefs ? { assetFileRefs } : {}),
    });
    failures.push(...backendFailures(result));
    onProgress(100, "导出完成！");
    return { success: true, message: "导出成功", assetCount: assets.size, nodeCount: rewritten.length, historyCount: history.length, failures };
  } catch (e) {
    if (e instanceof Cancelled) return { success: false, message: EXPORT_CANCELLED, cancelled: true, failures };
    throw e instanceof Error ? e : new Error(errorText(e));
  }
}
