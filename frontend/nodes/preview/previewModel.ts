// What a preview node shows, derived from its record and the document: its image and video
// lists, the nodes writing into it and their status, grid shapes, the size it fits to, and the
// grid selection. Pure, so the body only wires these to the page.
import type { ConnectionRecord, NodeRecord } from "../../common/records";

const PRODUCER_TYPES: ReadonlySet<string> = new Set(["gen-image", "gen-video", "motion-control", "storyboard-chart-node", "rh-app", "rh-comfy"]);
const ANYWHERE_PRODUCERS: ReadonlySet<string> = new Set(["gen-image", "gen-video", "motion-control"]);
const RH_TYPES: ReadonlySet<string> = new Set(["rh-app", "rh-comfy"]);

const isDefaultPort = (c: ConnectionRecord): boolean => c.inputType === undefined || c.inputType === "default";
const text = (v: unknown): string | undefined => (typeof v === "string" && v ? v : undefined);
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : []);

function defaultSources(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return connections.filter((c) => c.to === node.id && isDefaultPort(c)).flatMap((c) => byId.get(c.from) ?? []);
}

/** A node holding an outpainting or eraser result shows none of its inputs. */
export function holdsToolResult(node: NodeRecord): boolean {
  const s = node.settings;
  return Boolean(s.expandModelId || s.expandModelName || s.eraserModelId || s.eraserModelName);
}

export function connectedInputImages(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string[] {
  if (holdsToolResult(node)) return [];
  return defaultSources(node, nodes, connections)
    .filter((n) => n.type === "input-image" && typeof n.content === "string" && n.content.trim() !== "")
    .map((n) => n.content);
}

function rhImagesOf(n: NodeRecord): string[] {
  const mj = strings(n.previewMjImages);
  if (mj.length) return mj;
  if (text(n.content)) return [n.content];
  const generated = Array.isArray(n.settings.generatedImages) ? (n.settings.generatedImages as unknown[]) : [];
  return generated.flatMap((g) => {
    const r = (g ?? {}) as { fullUrl?: unknown; thumbUrl?: unknown };
    return text(r.fullUrl) ?? text(r.thumbUrl) ?? [];
  });
}

export function connectedRhImages(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string[] {
  if (holdsToolResult(node)) return [];
  return defaultSources(node, nodes, connections).filter((n) => RH_TYPES.has(n.type)).flatMap(rhImagesOf);
}

export type ImageListSource = "stitched" | "inputs" | "results" | "rh" | "content" | "none";

export interface ImageList {
  images: string[];
  from: ImageListSource;
}

export const isStitched = (node: NodeRecord): boolean => node.settings._isStoryboardMosaic === true && text(node.content) !== undefined;

/** The node's images, first match wins. */
export function imageList(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): ImageList {
  if (isStitched(node)) return { images: [node.content], from: "stitched" };
  const inputs = connectedInputImages(node, nodes, connections);
  if (inputs.length) return { images: inputs, from: "inputs" };
  const results = strings(node.previewMjImages);
  if (results.length) return { images: results, from: "results" };
  const rh = connectedRhImages(node, nodes, connections);
  if (rh.length) return { images: rh, from: "rh" };
  if (text(node.content)) return { images: [node.content], from: "content" };
  return { images: [], from: "none" };
}

export const videoList = (node: NodeRecord): string[] => strings((node as { previewMjVideos?: unknown }).previewMjVideos);

/** The medium the node shows: the chosen video, the chosen image, else the first of each. */
export function shownMedium(node: NodeRecord, images: readonly string[], videos: readonly string[]): string | undefined {
  return text((node as { selectedPreviewVideo?: unknown }).selectedPreviewVideo) ?? text(node.selectedPreviewImage) ?? videos[0] ?? images[0];
}

/** The preview a producer writes into. */
export function producerTarget(producer: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string | undefined {
  const named = text(producer.settings.selectedPreviewId) ?? text(producer.settings._autoCreatedPreviewId);
  if (named) return named;
  const previews = new Set(nodes.filter((n) => n.type === "preview").map((n) => n.id));
  const linked = connections.filter((c) => c.from === producer.id && previews.has(c.to));
  return linked[linked.length - 1]?.to;
}

export function producersOf(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  const out: NodeRecord[] = [];
  for (const n of defaultSources(node, nodes, connections)) {
    if (PRODUCER_TYPES.has(n.type) && producerTarget(n, nodes, connections) === node.id && !out.includes(n)) out.push(n);
  }
  for (const n of nodes) {
    if (!ANYWHERE_PRODUCERS.has(n.type) || out.includes(n)) continue;
    if (n.settings.selectedPreviewId === node.id || n.settings._autoCreatedPreviewId === node.id) out.push(n);
  }
  return out;
}

export type PreviewStatus = { kind: "generating"; progress: number } | { kind: "error"; message: string } | { kind: "idle" };

export function producerStatus(producers: readonly NodeRecord[]): PreviewStatus {
  const running = producers.find((p) => p.isGenerating || p.settings.isGenerating === true);
  if (running) {
    const p = Number(running.settings.progress);
    return { kind: "generating", progress: Number.isFinite(p) ? p : 0 };
  }
  const failed = producers.find((p) => text(p.errorMsg) || text(p.settings.error));
  if (failed) return { kind: "error", message: text(failed.errorMsg) ?? text(failed.settings.error) ?? "生成失败" };
  return { kind: "idle" };
}

/** The producer-type sources of this node, first one first. */
export function upstreamSources(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  return defaultSources(node, nodes, connections).filter((n) => PRODUCER_TYPES.has(n.type));
}

/** Some producer-type source feeds two or more preview nodes. */
export function upstreamReused(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): boolean {
  const previews = new Set(nodes.filter((n) => n.type === "preview").map((n) => n.id));
  return upstreamSources(node, nodes, connections).some((s) => new Set(connections.filter((c) => c.from === s.id && previews.has(c.to)).map((c) => c.to)).size >= 2);
}

const UPSTREAM_NAMES: Readonly<Record<string, string>> = { "storyboard-chart-node": "分镜图表", "gen-video": "生成视频", "motion-control": "动作迁移（Kling）" };
export const upstreamName = (source: NodeRecord): string => text(source.nodeName) ?? UPSTREAM_NAMES[source.type] ?? "生成图片";

const pathOf = (url: string): string => url.split(/[?#]/, 1)[0]!.toLowerCase();
const endsIn = (url: string, exts: readonly string[]): boolean => exts.some((e) => pathOf(url).endsWith(e));
export const VIDEO_EXTENSIONS = [".mp4", ".webm", ".mov"] as const;
const AUDIO_EXTENSIONS = [".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"] as const;

export type MediaKind = "image" | "video" | "audio";

export function mediaKind(node: NodeRecord, hasImageList: boolean, videos: readonly string[], url: string | undefined): MediaKind {
  const u = url ?? "";
  const type = (node as { previewType?: string }).previewType;
  if (type === "audio" || u.startsWith("data:audio") || endsIn(u, AUDIO_EXTENSIONS)) return "audio";
  if (
    !hasImageList &&
    (type === "video" || videos.length > 1 || u.startsWith("data:video") || endsIn(u, VIDEO_EXTENSIONS) || u.includes("force_video_display=true"))
  ) {
    return "video";
  }
  return "image";
}

export interface GridShape {
  cols: number;
  rows: number;
}

/** Columns and rows of a grid of n tiles; the input grid is as square as it can be. */
export function gridShape(n: number, fromInputs: boolean, settings: Readonly<Record<string, unknown>> = {}): GridShape {
  if (fromInputs) {
    const cols = Math.ceil(Math.sqrt(n));
    return { cols, rows: Math.ceil(n / cols) };
  }
  const rows = Number(settings.previewGridRows);
  const cols = Number(settings.previewGridCols);
  if (rows > 0 && cols > 0) return { cols, rows };
  if (n === 1) return { cols: 1, rows: 1 };
  if (n === 4) return { cols: 2, rows: 2 };
  if (n === 9) return { cols: 3, rows: 3 };
  return { cols: 2, rows: Math.ceil(n / 2) };
}

export function videoGridColumns(n: number): number {
  if (n === 1) return 1;
  if (n === 4) return 2;
  if (n === 9) return 3;
  return 2;
}

/** A size change smaller than this is not written. */
const FIT_SLACK = 10;
const MAX_PORTRAIT_HEIGHT = 420;

/** The node size that shows a medium of w×h, or null when the current one is close enough. */
export function fitSingle(width: number, height: number, w: number, h: number): { width: number; height: number } | null {
  if (!(w > 0 && h > 0)) return null;
  let next: { width: number; height: number };
  if (h > w) {
    const nh = Math.min(MAX_PORTRAIT_HEIGHT, Math.round((width * h) / w));
    next = { width: Math.round((nh * w) / h), height: nh };
  } else {
    next = { width, height: Math.round((width * h) / w) };
  }
  return changedEnough(width, height, next);
}

/** The node size that shows a grid of cols × rows cells, each shaped like the first image. */
export function fitGrid(width: number, height: number, w: number, h: number, { cols, rows }: GridShape): { width: number; height: number } | null {
  if (!(w > 0 && h > 0 && cols > 0 && rows > 0)) return null;
  const cell = ((width / cols) * h) / w;
  let next: { width: number; height: number };
  if (h > w) {
    const nh = Math.min(MAX_PORTRAIT_HEIGHT, Math.round(cell * rows));
    next = { width: Math.round((nh / rows) * cols * (w / h)), height: nh };
  } else {
    next = { width, height: Math.round(cell * rows) };
  }
  return changedEnough(width, height, next);
}

function changedEnough(width: number, height: number, next: { width: number; height: number }) {
  return Math.abs(next.width - width) > FIT_SLACK || Math.abs(next.height - height) > FIT_SLACK ? next : null;
}

export interface GridSelection {
  chosen: number;
  selected: number[];
  anchor: number | null;
}

export interface TileClick {
  shift: boolean;
  /** Ctrl or Cmd. */
  mod: boolean;
}

/** The selection after a click on tile i; `chosen` is the reference tile, -1 when unchanged. */
export function clickTile(sel: GridSelection, i: number, { shift, mod }: TileClick): GridSelection {
  if (shift && mod) {
    const selected = sel.selected.includes(i) ? sel.selected.filter((x) => x !== i) : [...sel.selected, i];
    return { chosen: sel.chosen, selected: selected.sort((a, b) => a - b), anchor: i };
  }
  if (shift) {
    const from = sel.anchor ?? 0;
    const range: number[] = [];
    for (let k = Math.min(from, i); k <= Math.max(from, i); k++) range.push(k);
    return { chosen: sel.chosen, selected: [...new Set([...sel.selected, ...range])].sort((a, b) => a - b), anchor: i };
  }
  return { chosen: i, selected: [], anchor: i };
}

/** The question of "发送到分镜" for n images, in two paragraphs. */
export function storyboardQuestion(n: number): string {
  const cols = Math.ceil(Math.sqrt(n));
  const rows = Math.ceil(n / cols);
  return `检测到${n}张图片，是否要将所有图片拆分为分镜镜头？\n\n点击"确定"将每张图片作为一个镜头，点击"取消"将第一张图片按${rows}x${cols}网格拆分。`;
}

/** The kind of the bytes sent to the canvas. */
export function sentMediaType(blobType: string, previewType: string | undefined, url: string): MediaKind {
  const p = pathOf(url);
  if (blobType.startsWith("video/") || previewType === "video" || [".mp4", ".webm", ".ogg", ".mov"].some((e) => p.endsWith(e)) || url.includes("video")) return "video";
  if (blobType.startsWith("audio/") || [".mp3", ".wav", ".ogg", ".m4a", ".aac"].some((e) => p.endsWith(e)) || url.includes("audio")) return "audio";
  return "image";
}

const DOWNLOAD_EXT: Readonly<Record<MediaKind, string>> = { video: "mp4", audio: "mp3", image: "png" };
export const downloadName = (kind: MediaKind, now: number): string => `Preview-${now}.${DOWNLOAD_EXT[kind]}`;
