// Where a stitch pastes the repainted cut-out, how wide its feathered edge is, and which connected
// nodes are its crop record, its source picture and its repainted result.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import type { CropRecord } from "../inpaint-crop/geometry";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The record's rectangle clipped to its source; w or h may come out 0 or less at a bad record. */
export function targetRectangle(r: CropRecord): Box {
  const x = Math.floor(Math.max(0, Math.round(r.x0)));
  const y = Math.floor(Math.max(0, Math.round(r.y0)));
  const w = Math.min(Math.max(1, Math.round(r.outWidth)), Math.max(0, r.sourceWidth - x));
  const h = Math.min(Math.max(1, Math.round(r.outHeight)), Math.max(0, r.sourceHeight - y));
  return { x, y, w, h };
}

/** The feather width of a w × h target for a result of that size; a much larger result gets a wider edge. */
export function featherWidth(w: number, h: number, resultWidth: number, resultHeight: number): number {
  const s = Math.min(w, h);
  const upscaled = Math.max(resultWidth / w, resultHeight / h) > 1.5;
  const f = upscaled ? Math.min(80, Math.floor(s * 0.14)) : Math.min(64, Math.floor(s * 0.1));
  return Math.min(f + 4, Math.floor(s / 2));
}

/** Whether the edge is wide enough, and the target large enough, to feather at all. */
export const feathers = (f: number, w: number, h: number): boolean => f >= 6 && w > 3 * f && h > 3 * f;

/** The mask's gradient stops, from the band's outer edge to its inner edge. */
export const FEATHER_STOPS: readonly (readonly [offset: number, alpha: number])[] = [[0, 0], [0.4, 0.25], [0.7, 0.65], [1, 1]];

/** The longer side of the display copy. */
export const DISPLAY_SIDE = 400;

/** The display copy's size: scaled to fit 400 when a side exceeds it, else the picture's own. */
export function displaySize(width: number, height: number): { width: number; height: number; scaled: boolean } {
  if (width <= DISPLAY_SIDE && height <= DISPLAY_SIDE) return { width, height, scaled: false };
  const k = Math.min(DISPLAY_SIDE / width, DISPLAY_SIDE / height);
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)), scaled: true };
}

/** A node's picture as a stitch reads it; either part may be empty. */
export interface MediaRef {
  url: string;
  assetId: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const RESULT_TYPES = ["gen-image", "rh-app", "rh-comfy"];

function ownRef(n: NodeRecord): MediaRef {
  // Picture nodes keep their asset id in their settings; it outlives a blob address after a reload.
  return { url: n.content || "", assetId: n._contentAssetId || text(n.settings._contentAssetId) || text(n.settings._assetId) };
}

/** The picture a connected node stands for. */
export function mediaRefOf(n: NodeRecord): MediaRef {
  if (n.type === "preview") {
    const candidates = n.previewMjImages ?? [];
    if (!candidates.length) return ownRef(n);
    const ids = n._previewMjAssetIds ?? [];
    const selected = n.selectedPreviewImage;
    if (selected) {
      const at = candidates.indexOf(selected);
      return { url: selected, assetId: (at >= 0 ? ids[at] : undefined) || n._contentAssetId || "" };
    }
    const last = candidates.length - 1;
    return { url: candidates[last] ?? "", assetId: ids[last] || n._contentAssetId || "" };
  }
  if (RESULT_TYPES.includes(n.type)) {
    const generated = Array.isArray(n.settings.generatedImages) ? (n.settings.generatedImages as unknown[]) : [];
    const first = generated[0] as { fullUrl?: unknown; assetId?: unknown } | undefined;
    if (first && (text(first.fullUrl) || text(first.assetId))) return { url: text(first.fullUrl), assetId: text(first.assetId) };
  }
  return ownRef(n);
}

export interface StitchInputs {
  crop: NodeRecord | null;
  record: CropRecord | null;
  result: NodeRecord | null;
  source: NodeRecord | null;
}

const isDefaultPort = (c: ConnectionRecord) => !c.inputType || c.inputType === "default";

function defaultSources(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return connections.filter((c) => c.to === id && isDefaultPort(c)).flatMap((c) => byId.get(c.from) ?? []);
}

function isCropRecord(v: unknown): v is CropRecord {
  if (!v || typeof v !== "object") return false;
  const r = v as Record<string, unknown>;
  return ["sourceWidth", "sourceHeight", "x0", "y0", "outWidth", "outHeight"].every((k) => typeof r[k] === "number" && Number.isFinite(r[k]));
}

/** The crop node, the repainted result and the source picture among the default-port inputs; first match wins. */
export function findStitchInputs(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): StitchInputs {
  const sources = defaultSources(id, nodes, connections);
  const crop = sources.find((n) => n.type === "inpaint-crop") ?? null;
  const record = crop && isCropRecord(crop.settings._cropStitcher) ? crop.settings._cropStitcher : null;
  const result = sources.find((n) => RESULT_TYPES.includes(n.type)) ?? sources.find((n) => n.type === "preview") ?? null;
  const source =
    sources.find((n) => n.type === "input-image" || (n.type === "preview" && n !== result)) ??
    (crop ? defaultSources(crop.id, nodes, connections)[0] ?? null : null);
  return { crop, record, result, source };
}

/** Nothing to stitch when both sides name the same picture. */
export function sameReference(a: MediaRef, b: MediaRef): boolean {
  return (a.url !== "" && a.url === b.url) || (a.assetId !== "" && a.assetId === b.assetId);
}
