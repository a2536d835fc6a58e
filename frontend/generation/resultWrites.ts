// The writes every result reading shares: completion, failure and progress, each into the run's
// history item, its node and the preview the results go to.
import type { NodeRecord, NodeSettings } from "../common/records";
import type { HistoryItem } from "../editor/types";
import { downloadUrlToLocal } from "../media/mediaFetch";
import { updateConnectedPreview, type PreviewExtras } from "./connectedPreview";
import { patchHistoryItem } from "./historyWrites";
import { chooseResultPreview } from "./previewTargets";
import type { ResultHandlerInput } from "./runTypes";

export type MediaKind = "image" | "video";

/** The run's node as the document holds it now, else the run's snapshot. */
export function latestNode(input: ResultHandlerInput): NodeRecord {
  return input.nodesRef.current.find((n) => n.id === input.node.id) ?? input.node;
}

/** The preview a run's results go to, chosen over the latest document. */
export function resultPreviewId(input: ResultHandlerInput): string | null {
  return chooseResultPreview(latestNode(input), input.connections, input.nodesRef.current, input.connectedPreviewId);
}

/** Stores a result's media in the asset store in the background; a failure only logs. */
export function downloadInBackground(url: string, assetId: string): void {
  downloadUrlToLocal(url, assetId).catch((error: unknown) => console.warn(`[Generation] 下载到本地失败 ${assetId}:`, error));
}

export interface GeneratedImage {
  id: string;
  thumbUrl: string;
  fullUrl: string;
  createdAt: number;
  assetId?: string;
}

/** One record per result, ids T + "_" + i from 0. */
export function generatedImagesOf(taskId: string, urls: readonly string[], fullUrls?: readonly string[], assetIds?: readonly string[]): GeneratedImage[] {
  const createdAt = Date.now();
  return urls.map((url, i) => ({
    id: `${taskId}_${i}`, thumbUrl: url, fullUrl: fullUrls?.[i] ?? url, createdAt,
    ...(assetIds?.[i] !== undefined && { assetId: assetIds[i] }),
  }));
}

export interface CompletionExtras {
  /** Family fields on the history item. */
  history?: Partial<HistoryItem>;
  /** Extra node settings beside the run's reset (e.g. `generatedImages`). */
  settings?: NodeSettings;
  /** Preview extras beside the source name and model; `false` skips the preview write. */
  preview?: PreviewExtras | false;
}

/**
 * The common completion with URL `url` of kind `kind`: item completed, node released, then the
 * preview filled (awaited; it never throws).
 */
export async function completeRun(input: ResultHandlerInput, url: string, kind: MediaKind, extras: CompletionExtras = {}): Promise<void> {
  patchHistoryItem(input.setHistory, input.taskId, (item) => ({
    status: "completed", progress: 100, url,
    ...(typeof item.startTime === "number" && { durationMs: Date.now() - item.startTime }),
    ...extras.history,
  }));
  input.updateNode(input.node.id, { isGenerating: false, content: url });
  input.updateNodeSettings(input.node.id, { isGenerating: false, progress: 100, error: null, ...extras.settings });
  if (extras.preview === false) return;
  const node = latestNode(input);
  await updateConnectedPreview(resultPreviewId(input), url, kind, input.updateNode, {
    sourceNodeName: node.nodeName, previewSourceModel: input.currentModel, ...extras.preview,
  }, input.nodesRef.current, input.updateNodeSettings);
}

/** The common failure write; `withSettings` also resets the node's run settings. */
export function failRun(input: ResultHandlerInput, message: string, withSettings = false): void {
  patchHistoryItem(input.setHistory, input.taskId, { status: "failed", progress: 0, errorMsg: message });
  input.updateNode(input.node.id, { isGenerating: false, errorMsg: message });
  if (withSettings) input.updateNodeSettings(input.node.id, { isGenerating: false, progress: 0, error: message });
}

/** Progress p into the item and the node's settings; `generating` also sets the item's status. */
export function writeProgress(input: ResultHandlerInput, progress: number, generating = false): void {
  patchHistoryItem(input.setHistory, input.taskId, { progress, ...(generating && { status: "generating" }) });
  input.updateNodeSettings(input.node.id, { progress });
}

/** Whether the run is one of a batch or chart run, whose results gather in slots. */
export function inBatch(input: ResultHandlerInput): input is ResultHandlerInput & { batchAccumulator: string[] } {
  return Array.isArray(input.batchAccumulator);
}

export const BATCH_PREVIEW_DELAY_MS = 100;

/**
 * Puts a batch run's result into its slot; unless `previewToo` is false, the preview then shows
 * the filled slots in order, after `delayMs` so that neighbouring slots land in one write.
 */
export function fillBatchSlot(input: ResultHandlerInput & { batchAccumulator: string[] }, url: string, previewToo: boolean, delayMs = BATCH_PREVIEW_DELAY_MS): Promise<void> {
  input.batchAccumulator[input.batchIndex ?? 0] = url;
  if (!previewToo) return Promise.resolve();
  const show = () => {
    const filled = input.batchAccumulator.filter(Boolean);
    const node = latestNode(input);
    return updateConnectedPreview(resultPreviewId(input), url, "image", input.updateNode, {
      sourceNodeName: node.nodeName, previewSourceModel: input.currentModel, selectedPreviewImage: url,
      ...(filled.length > 0 && { previewMjImages: filled }),
    }, input.nodesRef.current, input.updateNodeSettings);
  };
  if (delayMs <= 0) return show();
  return new Promise((resolve) => setTimeout(() => void show().then(resolve), delayMs));
}

export const isChartNode = (input: ResultHandlerInput): boolean => input.node.type === "storyboard-chart-node";
