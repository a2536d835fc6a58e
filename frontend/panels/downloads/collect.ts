// Which files a download of the selected nodes takes, in order, with their names and hints.
import type { NodeRecord } from "../../common/records";
import { EXTENSION_OF, generateFileName, isAudioUrl, isVideoUrl, type DownloadKind } from "./naming";

export interface DownloadItem {
  url: string;
  name: string;
  type: DownloadKind;
  /** The asset id under which the full file may already be stored. */
  assetIdHint?: string;
}

export const NO_SELECTION = "请先选中要下载的节点";
export const NOTHING_TO_DOWNLOAD = "选中的节点中没有可下载的图片、视频或音频";

const VIDEO_NODES = new Set(["video-input", "gen-video", "generate-character-video", "generate-scene-video"]);
const IMAGE_LIST_NODES = new Set(["generate-scene-image", "generate-character-image"]);

interface Found {
  url: string;
  type: DownloadKind;
  /** Position in the node's own list of files; absent for a node's single file. */
  fileIndex?: number;
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);
const listed = (urls: string[], type: DownloadKind): Found[] =>
  urls.flatMap((url, fileIndex) => (url ? [{ url, type, fileIndex }] : []));

function previewKind(node: NodeRecord, url: string): DownloadKind {
  const declared = node.previewType as string | undefined;
  if (declared === "audio" || isAudioUrl(url)) return "audio";
  if (declared === "video" || isVideoUrl(url)) return "video";
  return "image";
}

function filesOf(node: NodeRecord): Found[] {
  const content = node.content;
  switch (node.type) {
    case "preview": {
      const grid = strings(node.previewMjImages);
      if (grid.length) return grid.flatMap((url, fileIndex) => (url ? [{ url, type: previewKind(node, url), fileIndex }] : []));
      const single = node.selectedPreviewImage || content;
      return single ? [{ url: single, type: previewKind(node, single) }] : [];
    }
    case "input-image": {
      if (!content) return [];
      const mediaType = node.settings.mediaType;
      const type: DownloadKind = mediaType === "audio" || isAudioUrl(content) ? "audio" : mediaType === "video" ? "video" : "image";
      return [{ url: content, type }];
    }
  }
  if (VIDEO_NODES.has(node.type)) return content ? [{ url: content, type: "video" }] : [];
  if ((node.type === "rh-comfy" || node.type === "rh-app") && content && isAudioUrl(content)) return [{ url: content, type: "audio" }];
  if (IMAGE_LIST_NODES.has(node.type)) {
    const urls = strings(node.settings.imageUrls);
    if (urls.length) return listed(urls, "image");
  }
  if (!content) return [];
  const type: DownloadKind = isAudioUrl(content) ? "audio" : isVideoUrl(content, [".mp4", "video", ".webm"]) ? "video" : "image";
  return [{ url: content, type }];
}

/** The targets: the multi-selection if any, else the single selection, in the node list's order. */
export function downloadTargets(nodes: readonly NodeRecord[], selectedNodeId: string | null, selectedNodeIds: ReadonlySet<string>): NodeRecord[] {
  if (selectedNodeIds.size > 0) return nodes.filter((n) => selectedNodeIds.has(n.id));
  return selectedNodeId ? nodes.filter((n) => n.id === selectedNodeId) : [];
}

export function collectDownloadItems(targets: readonly NodeRecord[]): DownloadItem[] {
  return targets.flatMap((node, nodeIndex) =>
    filesOf(node).map((f) => {
      const hint =
        f.fileIndex !== undefined && node._previewMjAssetIds?.[f.fileIndex]
          ? node._previewMjAssetIds[f.fileIndex]
          : (typeof node.settings._assetId === "string" && node.settings._assetId) || node._contentAssetId;
      const item: DownloadItem = { url: f.url, type: f.type, name: generateFileName(node, nodeIndex, f.fileIndex ?? 0, EXTENSION_OF[f.type], f.url) };
      if (hint) item.assetIdHint = hint;
      return item;
    }),
  );
}
