// The autosave file: its name, the asset ids its nodes refer to, and the media members that
// only an asset id can bring back after a restart.
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "../common/records";
import { getLocalTimestamp } from "../common/dates";

export const AUTOSAVE_FOLDER = "autosave";
export const UNNAMED_PROJECT = "未命名项目";

export interface AutoSaveFile {
  version: 1;
  projectName: string;
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
  view: CanvasView;
  savedAt: string;
  cacheDir: string;
  assetIdToLocalPath: Record<string, string>;
}

/** The project name made safe for a file name, at most 80 characters. */
export function autoSaveSafeName(projectName: string): string {
  const safe = (projectName || UNNAMED_PROJECT)
    .replace(/[<>:"/\\|?*]/g, "_")
    .replace(/\s+/g, "_")
    .slice(0, 80);
  return safe || UNNAMED_PROJECT;
}

export function autoSaveFileName(projectName: string, at: Date = new Date()): string {
  return `${autoSaveSafeName(projectName)}_${getLocalTimestamp("standard", at)}.json`;
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/** Every asset id the node names for its media. */
export function nodeAssetIds(node: NodeRecord): string[] {
  const ids = [text(node.settings?._assetId), text(node._contentAssetId), text(node._selectedImageAssetId)];
  for (const id of Array.isArray(node._previewMjAssetIds) ? node._previewMjAssetIds : []) ids.push(text(id));
  return ids.filter((id): id is string => id !== undefined);
}

export function referencedAssetIds(nodes: readonly NodeRecord[]): string[] {
  return [...new Set(nodes.flatMap(nodeAssetIds))];
}

const isBlob = (value: unknown): value is string => typeof value === "string" && value.startsWith("blob:");

// A blob: URL is dead after a restart; anything still holding one has no id to restore it from.
function withoutBlobUrls(value: unknown): unknown {
  if (isBlob(value)) return "";
  if (Array.isArray(value)) return value.map(withoutBlobUrls);
  if (value === null || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) if (!isBlob(v)) out[k] = withoutBlobUrls(v);
  return out;
}

/**
 * The node as the file keeps it: blob: URLs that an asset id stands behind are dropped (the
 * restore fills them in again), and so is every other blob: URL, which nothing could restore.
 */
export function nodeForFile(node: NodeRecord): NodeRecord {
  const copy = { ...node };
  if (isBlob(copy.content) && (text(copy.settings?._assetId) || text(copy._contentAssetId))) copy.content = "";
  if (Array.isArray(copy.previewMjImages) && copy._previewMjAssetIds?.length) {
    copy.previewMjImages = copy.previewMjImages.map((u) => (isBlob(u) ? "" : u));
  }
  if (isBlob(copy.selectedPreviewImage) && copy._selectedImageAssetId) delete copy.selectedPreviewImage;
  const cleaned = withoutBlobUrls(copy) as NodeRecord;
  cleaned.content = typeof cleaned.content === "string" ? cleaned.content : "";
  return cleaned;
}

/** The node with its media taken from the restored assets (`urls`: asset id to display URL). */
export function nodeWithRestoredMedia(node: NodeRecord, urls: ReadonlyMap<string, string>): NodeRecord {
  const out: NodeRecord = { ...node };
  const url = (id: unknown): string | undefined => (typeof id === "string" ? urls.get(id) : undefined);
  const fromSettings = url(node.settings?._assetId);
  if (fromSettings) out.content = fromSettings;
  else if (!node.content) {
    const fromContent = url(node._contentAssetId);
    if (fromContent) out.content = fromContent;
  }
  if (Array.isArray(node._previewMjAssetIds) && node._previewMjAssetIds.length) {
    const images = Array.from({ length: Math.max(node.previewMjImages?.length ?? 0, node._previewMjAssetIds.length) }, (_, i) => node.previewMjImages?.[i] ?? "");
    node._previewMjAssetIds.forEach((id, i) => {
      const u = url(id);
      if (u) images[i] = u;
    });
    out.previewMjImages = images;
  }
  if (!node.selectedPreviewImage) {
    const selected = url(node._selectedImageAssetId);
    if (selected) out.selectedPreviewImage = selected;
  }
  if (out.type === "custom-agent") out.settings = { ...out.settings, _agentRunning: false };
  return out;
}
