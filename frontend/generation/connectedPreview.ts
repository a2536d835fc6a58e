// Writing a run's result into a preview node, with remote media stored for offline use.
import type { NodeRecord } from "../common/records";
import { downloadAndGetLocalUrl } from "../media/mediaFetch";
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

const isHttp = (url: string): boolean => /^https?:\/\//.test(url);

/** The preview fields the node record leaves to the preview node type. */
type PreviewPatch = Partial<NodeRecord> & { previewMjVideos?: string[]; selectedPreviewVideo?: string; _selectedVideoAssetId?: string };
const after = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Remote media become stored copies; the rest pass through with the asset ids of the stored ones. */
async function storedList(urls: readonly string[], idOf: (i: number) => string, stepMs: number, preview: boolean): Promise<{ urls: string[]; ids: string[] }> {
  const ids: string[] = [];
  const out = await Promise.all(urls.map(async (url, i) => {
    if (!isHttp(url)) return url;
    if (i > 0) await after(i * stepMs);
    const id = idOf(i);
    ids[i] = id;
    return downloadAndGetLocalUrl(url, id, undefined, { usePreviewQuality: preview });
  }));
  return { urls: out, ids: ids.filter(Boolean) };
}

async function previewMedia(previewId: string, content: string, type: "image" | "video", given: PreviewExtras): Promise<PreviewPatch> {
  const ms = Date.now();
  const base = `preview_${previewId}`;
  let shown = content;
  let contentAssetId = given.contentAssetId;
  if (isHttp(content)) {
    contentAssetId = `${base}_${ms}`;
    shown = await downloadAndGetLocalUrl(content, contentAssetId, undefined, { usePreviewQuality: true });
  } else if (!content.startsWith("blob:") && !content.startsWith("data:")) {
    contentAssetId = undefined;
  }
  const images = given.previewMjImages ?? [];
  const keepImages = given.previewMjAssetIds !== undefined && given.previewMjAssetIds.length === images.length;
  const imageList = keepImages ? { urls: images, ids: given.previewMjAssetIds ?? [] } : await storedList(images, (i) => `${base}_img${i}_${ms}`, 50, true);
  const videoList = await storedList(given.previewMjVideos ?? [], (i) => `${base}_video${i}_${ms}`, 100, false);
  const patch: PreviewPatch = { content: shown, previewType: type };
  if (contentAssetId !== undefined) patch._contentAssetId = contentAssetId;
  if (imageList.urls.length) {
    patch.previewMjImages = imageList.urls;
    patch._previewMjAssetIds = imageList.ids;
  }
  const selected = given.selectedPreviewImage;
  if (selected !== undefined) {
    if (isHttp(selected)) {
      patch._selectedImageAssetId = `${base}_selected_${ms}`;
      patch.selectedPreviewImage = await downloadAndGetLocalUrl(selected, patch._selectedImageAssetId, undefined, { usePreviewQuality: true });
    } else patch.selectedPreviewImage = selected;
  }
  if (videoList.urls.length) patch.previewMjVideos = videoList.urls;
  const video = given.selectedPreviewVideo;
  if (video !== undefined) {
    if (isHttp(video)) {
      patch._selectedVideoAssetId = `${base}_selected_video_${ms}`;
      patch.selectedPreviewVideo = await downloadAndGetLocalUrl(video, patch._selectedVideoAssetId);
    } else patch.selectedPreviewVideo = video;
  }
  return patch;
}

/**
 * Writes a preview node, its remote media first stored in the asset store; never throws. When
 * anything fails, the received URLs are written as they are. Settings go through
 * `updateNodeSettings` when given, so they merge into the preview as it is at that moment.
 */
export async function updateConnectedPreview(
  previewId: string | null | undefined, content: string, type: "image" | "video", updateNode: UpdateNode, extras: PreviewExtras | undefined, nodes: readonly NodeRecord[],
  updateNodeSettings?: UpdateNodeSettings,
): Promise<void> {
  await Promise.resolve();
  if (!previewId) return;
  const given = extras ?? {};
  try {
    const media = await previewMedia(previewId, content, type, given);
    const settings = previewSettings(given);
    const hasSettings = Object.keys(settings).length > 0;
    const current = nodes.find((n) => n.id === previewId);
    updateNode(previewId, {
      ...media,
      ...(given.sourceNodeName !== undefined && { nodeName: given.sourceNodeName }),
      ...(hasSettings && !updateNodeSettings && { settings: { ...(current?.settings ?? {}), ...settings } }),
    });
    if (hasSettings && updateNodeSettings) updateNodeSettings(previewId, settings);
  } catch (error) {
    console.error("[Generation] 更新预览节点失败:", error);
    try {
      updateNode(previewId, {
        content, previewType: type,
        ...(given.previewMjImages?.length && { previewMjImages: given.previewMjImages }),
        ...(given.selectedPreviewImage !== undefined && { selectedPreviewImage: given.selectedPreviewImage }),
        ...(given.previewMjVideos?.length && { previewMjVideos: given.previewMjVideos }),
        ...(given.selectedPreviewVideo !== undefined && { selectedPreviewVideo: given.selectedPreviewVideo }),
      });
    } catch (again) {
      console.error("[Generation] 预览节点回退写入失败:", again);
    }
  }
}
