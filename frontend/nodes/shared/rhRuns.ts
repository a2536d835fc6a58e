// Pieces of a RunningHub run both nodes share: the result list, the asset copies, the preview
// targets (made when missing) and the upload of a file for one input.
import { createNode } from "../../canvas/nodeFactory";
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import type { HistoryItem } from "../../editor/types";
import { rhUploadFile } from "../../generation/runningHub";
import { assetStore } from "../../media/assetStore";
import { isHttpUrl } from "../../media/blobs";

export interface RhGenerated {
  id: string;
  thumbUrl: string;
  fullUrl: string;
  createdAt: number;
}

export type RhPhase = "idle" | "queued" | "running" | "done";

/** What a run button hands a run: the node, the key, and where its phase and errors go. */
export interface RhRun {
  store: EditorStore;
  nodeId: string;
  apiKey: string;
  generateId(): string;
  onPhase(phase: RhPhase): void;
  /** Shown in the node's error box. */
  onError(message: string): void;
  pollInterval?: number;
}

export const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

export function generatedOf(settings: Record<string, unknown>): RhGenerated[] {
  return Array.isArray(settings.generatedImages) ? (settings.generatedImages as RhGenerated[]) : [];
}

export function appendGenerated(existing: readonly RhGenerated[], taskId: string, urls: readonly string[], now: number): RhGenerated[] {
  return [...existing, ...urls.map((url, i) => ({ id: `${taskId}_${i}`, thumbUrl: url, fullUrl: url, createdAt: now }))];
}

/** The asset id of the i-th result of a task: the task id for the first. */
export const resultAssetId = (taskId: string, i: number): string => (i === 0 ? taskId : `${taskId}_${i}`);

/** Copies the http(s) results into the asset store in the background; failures are logged. */
export function saveResultAssets(taskId: string, urls: readonly string[], logTag: string): void {
  urls.forEach((url, i) => {
    if (!isHttpUrl(url)) return;
    assetStore
      .saveAsset(resultAssetId(taskId, i), url)
      .then((ok) => {
        if (!ok) console.error(`${logTag} ❌ 保存资源到 assetStore 失败:`, resultAssetId(taskId, i));
      })
      .catch((e: unknown) => console.error(`${logTag} ❌ 保存资源到 assetStore 失败:`, messageOf(e)));
  });
}

export function newHistoryItem(fields: Partial<HistoryItem> & { id: string }): HistoryItem {
  return { url: "", type: "image", time: new Date().toLocaleString(), status: "generating", progress: 0, startTime: Date.now(), ...fields };
}

export function patchHistory(store: EditorStore, id: string, patch: Partial<HistoryItem> | ((item: HistoryItem) => Partial<HistoryItem>)): void {
  store.getState().setHistory((list) => list.map((h) => (h.id === id ? { ...h, ...(typeof patch === "function" ? patch(h) : patch) } : h)));
}

function defaultLinked(store: EditorStore, nodeId: string, end: "from" | "to"): NodeRecord[] {
  const { nodes, connections } = store.getState();
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const other = end === "from" ? "to" : "from";
  return connections
    .filter((c) => c[end] === nodeId && (!c.inputType || c.inputType === "default"))
    .map((c) => byId.get(c[other]))
    .filter((n): n is NodeRecord => n !== undefined);
}

/** The default-port targets of the node, in connection order. */
export const defaultTargets = (store: EditorStore, nodeId: string): NodeRecord[] => defaultLinked(store, nodeId, "from");
/** The default-port sources of the node, in connection order. */
export const defaultSources = (store: EditorStore, nodeId: string): NodeRecord[] => defaultLinked(store, nodeId, "to");

/** What a fetch button needs: the typed key and id; the user's own words become the parsed id. */
export interface RhFetch {
  store: EditorStore;
  nodeId: string;
  apiKey: string;
  typedId: string;
  storeKey(key: string): Promise<void>;
}

/** The trimmed key, the parsed id and the node, or the error text of what is missing. */
export function fetchStart(f: RhFetch, parse: (typed: string) => string, noId: string): { apiKey: string; id: string; node: NodeRecord | undefined } | string {
  const apiKey = f.apiKey.trim();
  if (!apiKey) return "请输入 RH API Key";
  const id = parse(f.typedId);
  if (!id) return noId;
  return { apiKey, id, node: f.store.getState().nodes.find((n) => n.id === f.nodeId) };
}

/**
 * Places a new node of `type` at x + width + 80 beside the source, linked from it by a plain
 * default-port connection; answers its id.
 */
export function placeBeside(
  store: EditorStore, source: NodeRecord, type: string, generateId: () => string, size?: { width: number; height: number }, settings?: Record<string, unknown>,
): string {
  const id = generateId();
  const state = store.getState();
  const made = createNode(id, type, source.x + source.width + 80, source.y, undefined, settings, state.nodes);
  state.setNodes((nodes) => [...nodes, { ...made, ...(size ?? {}) }]);
  state.setConnections((cs) => [...cs, { id: generateId(), from: source.id, to: id }]);
  return id;
}

/** The preview targets of the node, a new 400 × 400 preview beside it when there are none. */
export function previewTargetIds(store: EditorStore, nodeId: string, generateId: () => string): string[] {
  const previews = defaultTargets(store, nodeId).filter((n) => n.type === "preview").map((n) => n.id);
  if (previews.length > 0) return previews;
  const source = store.getState().nodes.find((n) => n.id === nodeId);
  return source ? [placeBeside(store, source, "preview", generateId, { width: 400, height: 400 })] : [];
}

export interface ParamUpload {
  store: EditorStore;
  nodeId: string;
  key: string;
  file: Blob;
  apiKey: string;
  useOverseas: boolean;
  /** The settings maps of this node type. */
  previewsField: string;
  valuesField: string;
}

const mapOf = (v: unknown): Record<string, unknown> => (v !== null && typeof v === "object" ? (v as Record<string, unknown>) : {});

/**
 * Uploads a file for one input: the old object-URL preview is revoked and a new one shown; the
 * returned file name becomes the value. A failure drops the preview and throws its message.
 */
export async function uploadParamFile(u: ParamUpload): Promise<void> {
  const settingsNow = () => u.store.getState().nodes.find((n) => n.id === u.nodeId)?.settings ?? {};
  const old = mapOf(settingsNow()[u.previewsField])[u.key];
  if (typeof old === "string" && old.startsWith("blob:")) URL.revokeObjectURL(old);
  const preview = URL.createObjectURL(u.file);
  u.store.getState().updateNodeSettings(u.nodeId, { [u.previewsField]: { ...mapOf(settingsNow()[u.previewsField]), [u.key]: preview } });
  try {
    const { fileName } = await rhUploadFile({ apiKey: u.apiKey, file: u.file, useOverseas: u.useOverseas });
    u.store.getState().updateNodeSettings(u.nodeId, { [u.valuesField]: { ...mapOf(settingsNow()[u.valuesField]), [u.key]: fileName } });
  } catch (e) {
    URL.revokeObjectURL(preview);
    const rest = { ...mapOf(settingsNow()[u.previewsField]) };
    delete rest[u.key];
    u.store.getState().updateNodeSettings(u.nodeId, { [u.previewsField]: rest });
    throw new Error(messageOf(e) || "上传失败", { cause: e });
  }
}

export const mapSetting = mapOf;

