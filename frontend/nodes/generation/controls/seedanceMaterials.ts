// Seedance 2.0 materials: the linked ones follow the node's default-port connections, the uploaded
// ones are the user's files (kept by asset id so they survive a reload).
import type { ConnectionRecord, NodeRecord } from "../../../common/records";
import { isDirectorType } from "../../../canvas/nodeTypes";
import { isVideoUrl } from "../../../media";

export type MaterialKind = "image" | "video" | "audio";

export interface SeedanceMaterial {
  id: string;
  type: MaterialKind;
  name: string;
  url: string;
  /** Linked images: the source's moderated asset URL. */
  assetUrl?: string;
  /** Uploaded: where the bytes live, to re-make a dead object URL. */
  assetId?: string;
}

export const LINKED_PREFIX = "seedance-conn-";
export const MAX_MATERIALS = 12;
export const MATERIAL_ACCEPT =
  "image/jpeg,image/png,image/webp,image/gif,image/bmp,video/mp4,video/quicktime,video/x-m4v,audio/mpeg,audio/wav,audio/mp4,audio/aac,audio/ogg,audio/x-flac,.mp3,.wav,.m4a,.aac,.ogg,.flac";
const NAMES: Record<MaterialKind, string> = { image: "图片", video: "视频", audio: "音频" };
export const KIND_MARKS: Record<MaterialKind, string> = { image: "图", video: "视", audio: "音" };

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const isDefaultPort = (c: ConnectionRecord) => c.inputType === undefined || c.inputType === "default";
const AUDIO_EXTENSIONS = [".mp3", ".wav", ".ogg", ".m4a", ".aac"];
const VIDEO_MARKS = [".mp4", ".mov", ".webm", "/doc_video/", "/video/"];

function looksVideo(url: string): boolean {
  return url.startsWith("data:video/") || VIDEO_MARKS.some((m) => url.includes(m));
}

function mediumOf(n: NodeRecord): { url: string; kind: MaterialKind } | null {
  const s = n.settings;
  let url = "";
  let kind: MaterialKind = "image";
  switch (n.type) {
    case "preview":
      url = n.selectedPreviewImage || n.previewMjImages?.[0] || n.content;
      kind = n.previewType === "video" ? "video" : "image";
      break;
    case "canvas-node":
      url = n.content || (s.canvasData ? `canvas-node:${n.id}` : "");
      break;
    case "rh-app": {
      const first = Array.isArray(s.generatedImages) ? (s.generatedImages[0] as { fullUrl?: unknown } | undefined) : undefined;
      url = str(first?.fullUrl) || n.content;
      break;
    }
    case "gen-music":
      url = str(s.audioUrl);
      kind = "audio";
      break;
    case "video-input":
      url = n.content;
      kind = "video";
      break;
    default: {
      url = n.content;
      const declared = str(s.mediaType);
      if (declared === "image" || declared === "video" || declared === "audio") kind = declared;
      else if (isVideoUrl(url)) kind = "video";
      else if (url.startsWith("data:audio/") || AUDIO_EXTENSIONS.some((e) => url.includes(e))) kind = "audio";
    }
  }
  if (!url) return null;
  const videoSource = n.type === "video-input" || n.previewType === "video" || (n as { videoMeta?: unknown }).videoMeta !== undefined || s.mediaType === "video";
  if (kind === "image" && (looksVideo(url) || videoSource)) kind = "video";
  return { url, kind };
}

/** The linked materials in connection order, named per kind from 1. */
export function linkedMaterials(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): SeedanceMaterial[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const counts: Record<MaterialKind, number> = { image: 0, video: 0, audio: 0 };
  const out: SeedanceMaterial[] = [];
  connections.filter((c) => c.to === nodeId && isDefaultPort(c)).forEach((c, index) => {
    const source = byId.get(c.from);
    if (!source || isDirectorType(source.type)) return;
    const medium = mediumOf(source);
    if (!medium) return;
    counts[medium.kind] += 1;
    const m: SeedanceMaterial = { id: `${LINKED_PREFIX}${source.id}-${index}`, type: medium.kind, name: `${NAMES[medium.kind]}${counts[medium.kind]}`, url: medium.url };
    const assetUrl = str(source.settings.seedanceAssetUrl);
    if (medium.kind === "image" && assetUrl) m.assetUrl = assetUrl;
    out.push(m);
  });
  return out;
}

export function storedMaterials(settings: Readonly<Record<string, unknown>>): SeedanceMaterial[] {
  const list = settings.seedanceMaterials;
  return Array.isArray(list) ? (list.filter((m) => m && typeof m === "object" && typeof (m as SeedanceMaterial).id === "string") as SeedanceMaterial[]) : [];
}

/** The list to store (linked then uploaded), or null when the stored one already matches. */
export function syncedMaterials(stored: readonly SeedanceMaterial[], linked: readonly SeedanceMaterial[]): SeedanceMaterial[] | null {
  const next = [...linked, ...stored.filter((m) => !m.id.startsWith(LINKED_PREFIX))];
  const key = (list: readonly SeedanceMaterial[]) => JSON.stringify(list.map((m) => [m.id, m.url, m.assetUrl ?? ""]));
  return key(next) === key(stored) ? null : next;
}

export function kindOfFile(mime: string): MaterialKind {
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  return "image";
}

const randomPart = (): string => Math.random().toString(36).slice(2, 9).padEnd(7, "0");

export function uploadedMaterial(file: { name: string; type: string }, url: string, assetId: string, now: number): SeedanceMaterial {
  return { id: `sm-${now}-${randomPart()}`, type: kindOfFile(file.type), name: file.name, url, assetId };
}

export function materialTooltip(m: SeedanceMaterial, k: number): string {
  return m.id.startsWith(LINKED_PREFIX) ? `@${k} ${m.name}（来自画布连线，断开连线可移除）` : `@${k} ${m.name}（右键可替换素材）`;
}
