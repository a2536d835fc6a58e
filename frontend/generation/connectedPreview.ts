// Writing a run's result into a preview node.
import type { NodeRecord } from "../common/records";
import type { UpdateNode, UpdateNodeSettings } from "./runTypes";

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

const PREVIEW_SETTING_KEYS = ["previewSourceModel", "previewActualSize", "previewSourceNodeId", "previewSourceNodeType"] as const;

function previewSettings(extras: PreviewExtras): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of PREVIEW_SETTING_KEYS) if (extras[key] !== undefined) out[key] = extras[key];
  if (extras.previewGridRows !== undefined && extras.previewGridCols !== undefined) {
    out.previewGridRows = extras.previewGridRows;
    out.previewGridCols = extras.previewGridCols;
  }
  return out;
}

/**
 * Writes a preview node; never throws. Settings go through `updateNodeSettings` when given, so
 * they merge into the preview as it is at that moment.
 */
export async function updateConnectedPreview(
  previewId: string | null | undefined, content: string, type: "image" | "video", updateNode: UpdateNode, extras: PreviewExtras | undefined, nodes: readonly NodeRecord[],
  updateNodeSettings?: UpdateNodeSettings,
): Promise<void> {
  await Promise.resolve();
  if (!previewId) return;
  const given = extras ?? {};
  const media: Partial<NodeRecord> = {
    content, previewType: type,
    ...(given.previewMjImages?.length && { previewMjImages: given.previewMjImages }),
    ...(given.selectedPreviewImage !== undefined && { selectedPreviewImage: given.selectedPreviewImage }),
  };
  const videos = {
    ...(given.previewMjVideos?.length && { previewMjVideos: given.previewMjVideos }),
    ...(given.selectedPreviewVideo !== undefined && { selectedPreviewVideo: given.selectedPreviewVideo }),
  };
  try {
    const settings = previewSettings(given);
    const hasSettings = Object.keys(settings).length > 0;
    const current = nodes.find((n) => n.id === previewId);
    updateNode(previewId, {
      ...media, ...videos,
      ...(given.sourceNodeName !== undefined && { nodeName: given.sourceNodeName }),
      ...(hasSettings && !updateNodeSettings && { settings: { ...(current?.settings ?? {}), ...settings } }),
    } as Partial<NodeRecord>);
    if (hasSettings && updateNodeSettings) updateNodeSettings(previewId, settings);
  } catch (error) {
    console.error("[Generation] 更新预览节点失败:", error);
    try {
      updateNode(previewId, { ...media, ...videos } as Partial<NodeRecord>);
    } catch (again) {
      console.error("[Generation] 预览节点回退写入失败:", again);
    }
  }
}
