// Finishing a submitted request: a task id starts polling, a synchronous reply is written at once.
// (Outline: the bodies come with the result-handler work.)
import type { NodeRecord } from "../common/records";
import type { ResultHandlerInput, UpdateNode } from "./runTypes";

export async function handleGenerationResult(input: ResultHandlerInput): Promise<void> {
  await Promise.resolve();
  throw new Error(`handleGenerationResult(${input.taskId}) is not built yet`);
}

export interface PreviewExtras {
  previewMjImages?: string[];
  previewMjAssetIds?: string[];
  previewMjVideos?: string[];
  selectedPreviewImage?: string;
  selectedPreviewVideo?: string;
  contentAssetId?: string;
  sourceNodeName?: string;
  previewSourceModel?: string;
  previewActualSize?: string;
  previewGridRows?: number;
  previewGridCols?: number;
  previewSourceNodeId?: string;
  previewSourceNodeType?: string;
}

/** Writes a preview node; never throws. */
export async function updateConnectedPreview(
  previewId: string | null | undefined, content: string, type: "image" | "video", updateNode: UpdateNode, extras: PreviewExtras | undefined, nodes: readonly NodeRecord[],
): Promise<void> {
  await Promise.resolve();
  throw new Error(`updateConnectedPreview(${String(previewId)}, ${content}, ${type}, ${typeof updateNode}, ${typeof extras}, ${nodes.length}) is not built yet`);
}

/** Installs the page's one "cancelPolling" listener; later calls do nothing. */
export function installCancelPollingListener(): void {
  throw new Error("installCancelPollingListener is not built yet");
}
export function isPollingCancelled(taskId: string): boolean {
  throw new Error(`isPollingCancelled(${taskId}) is not built yet`);
}
