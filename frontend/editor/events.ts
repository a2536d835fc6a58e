// The window events by which parts of the page talk to each other and to the frame. One table of
// names and detail shapes, so a sender and its listener cannot disagree on either.

export interface FrameEventDetails {
  canvasActivity: Record<string, unknown> | undefined;
  memoryWarning: Record<string, unknown> | undefined;
  memoryCleanup: Record<string, unknown> | undefined;
  nodeConnectionFlash: { nodeId: string; mode: "commit" | "hover"; side?: string };
  performancePresetChanged: { preset?: { config?: unknown }; isBusy?: boolean };
  addConnection: { from?: string; to?: string; inputType?: string };
  cropSelectModeChange: string | null | undefined;
  previewGenerationStarted: { targetPreviewId: string };
  previewGenerateFailed: { previewNodeId: string };
  previewNodeFocused: { nodeId: string };
  multiAngleUpdated: { nodeId: string; config: unknown };
  inputImageLightingUpdated: { nodeId: string; lightingSettings: unknown; prompt: string; timestamp: number };
  inputImageNodeSelected: { nodeId: string };
  lightingConfirmed: { nodeId: string; settings: unknown; prompt: string; timestamp: number };
  cancelPolling: { taskId: string };
  klingO1VideoComplete: {
    taskId: string;
    videoUrl?: string;
    generationTime?: string;
    sourceNodeId?: string;
    previewNodeIds?: string[];
    previewSourceModel?: string;
  };
  assetDownloadComplete: { assetId: string };
  allAssetsDownloadComplete: { taskId: string; queued?: number };
}

export type FrameEventName = keyof FrameEventDetails;

export const FRAME_EVENT_NAMES = [
  "canvasActivity", "memoryWarning", "memoryCleanup", "nodeConnectionFlash", "performancePresetChanged",
  "addConnection", "cropSelectModeChange", "previewGenerationStarted", "previewGenerateFailed", "previewNodeFocused",
  "multiAngleUpdated", "inputImageLightingUpdated", "inputImageNodeSelected", "lightingConfirmed", "cancelPolling", "klingO1VideoComplete", "assetDownloadComplete",
  "allAssetsDownloadComplete",
] as const satisfies readonly FrameEventName[];

export function dispatchFrameEvent<K extends FrameEventName>(name: K, detail: FrameEventDetails[K], target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent(name, { detail }));
}

/** Listens to one event; answers the function that stops listening. */
export function onFrameEvent<K extends FrameEventName>(
  name: K,
  handler: (detail: FrameEventDetails[K]) => void,
  target: EventTarget = window,
): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<FrameEventDetails[K]>).detail);
  target.addEventListener(name, listener);
  return () => target.removeEventListener(name, listener);
}
