// Pure work on a project snapshot of the multi-project store: media stripping, the large-media
// placeholders, content references, the oversize fallback and the offsets of an insert.
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "../canvas/types";
import type { CanvasTextBox, DoodleStroke } from "../editor/types";
import { CONTENT_REF_PREFIX } from "../media/contentStore";

export interface ProjectSnapshot {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  view: CanvasView;
  groups: GroupRecord[];
  canvasTextBoxes: CanvasTextBox[];
  canvasDoodleStrokes: DoodleStroke[];
}

export interface AssetPlaceholder {
  __projectAsset: true;
  key: string;
}

/** Media data URLs longer than this leave the snapshot for an asset record. */
export const LARGE_MEDIA_CHARS = 300_000;
export const OMITTED_TEXT = "[内容过大已省略]";
export const DEFAULT_VIEW: CanvasView = { x: 0, y: 0, zoom: 1 };

type Bag = Record<string, unknown>;
const isBag = (v: unknown): v is Bag => typeof v === "object" && v !== null && !Array.isArray(v);
const isContainer = (v: unknown): v is Bag | unknown[] => typeof v === "object" && v !== null;

export function isAssetPlaceholder(v: unknown): v is AssetPlaceholder {
  return isBag(v) && v.__projectAsset === true && typeof v.key === "string";
}

// ---- workflow-only stripping ----------------------------------------------------------------

const MEDIA_DATA_PREFIXES = ["data:image/", "data:video/", "data:audio/"] as const;
const MEDIA_FILE_END = /\.(jpg|jpeg|png|gif|webp|mp4|webm|mp3|wav|m4a)$/i;
const STRIP_DEPTH = 20;

export function isMediaReference(text: string): boolean {
  if (text.startsWith("blob:") || MEDIA_DATA_PREFIXES.some((p) => text.startsWith(p))) return true;
  if (!/^https?:\/\//i.test(text)) return false;
  if (text.includes("/image")) return true;
  const q = text.indexOf("?");
  return MEDIA_FILE_END.test(q < 0 ? text : text.slice(0, q));
}

function blankMember(entry: unknown, ...members: string[]): unknown {
  if (!isBag(entry)) return entry;
  const out: Bag = { ...entry };
  for (const m of members) out[m] = "";
  return out;
}

function stripSettings(settings: Bag): Bag {
  const out: Bag = { ...settings };
  if (Array.isArray(out.inputMedia)) out.inputMedia = out.inputMedia.map((e: unknown) => (isBag(e) && "url" in e ? blankMember(e, "url") : e));
  if (Array.isArray(out.generatedImages)) out.generatedImages = out.generatedImages.map((e: unknown) => blankMember(e, "thumbUrl", "fullUrl"));
  if (isBag(out.canvasData) && Array.isArray(out.canvasData.images)) {
    out.canvasData = { ...out.canvasData, images: out.canvasData.images.map((e: unknown) => blankMember(e, "src")) };
  }
  if (typeof out._blobUrl === "string") out._blobUrl = "";
  return out;
}

function stripValue(value: unknown, depth: number): unknown {
  if (typeof value === "string") return isMediaReference(value) ? "" : value;
  if (depth > STRIP_DEPTH || !isContainer(value)) return value;
  if (Array.isArray(value)) return value.map((v: unknown) => stripValue(v, depth + 1));
  const out: Bag = {};
  for (const [k, v] of Object.entries(value)) {
    if (k === "settings" && isBag(v)) out[k] = stripSettings(v);
    else if (k === "frames" && Array.isArray(v)) out[k] = v.map((e: unknown) => stripValue(isBag(e) && "url" in e ? blankMember(e, "url") : e, depth + 2));
    else if (k === "shots" && Array.isArray(v)) out[k] = v.map((e: unknown) => stripValue(blankMember(e, "image_url", "video_url"), depth + 2));
    else out[k] = stripValue(v, depth + 1);
  }
  return out;
}

/** "workflow-only": the nodes without their media; settings keep everything but the named media lists. */
export function stripWorkflowMedia(nodes: readonly NodeRecord[]): NodeRecord[] {
  return nodes.map((n) => stripValue(n, 0) as NodeRecord);
}

// ---- video stripping of "workflow+assets" ---------------------------------------------------

const VIDEO_NODE_TYPES: ReadonlySet<string> = new Set(["gen-video", "video-input", "video-analyze", "generate-character-video", "generate-scene-video"]);

const blankUrls = (list: unknown, member: string): unknown => (Array.isArray(list) ? list.map((e: unknown) => blankMember(e, member)) : list);

export function stripVideoMedia(nodes: readonly NodeRecord[]): NodeRecord[] {
  return nodes.map((n) => {
    const bag = n as unknown as Bag;
    if (bag.previewType !== "video" && !VIDEO_NODE_TYPES.has(n.type)) return n;
    const out: Bag = { ...bag };
    if (typeof out.content === "string") out.content = "";
    if (out.videoPosterUrl) out.videoPosterUrl = "";
    delete out.videoMeta;
    if ("frames" in out) out.frames = blankUrls(out.frames, "url");
    if ("selectedKeyframes" in out) out.selectedKeyframes = blankUrls(out.selectedKeyframes, "url");
    if ("shots" in out) out.shots = blankUrls(out.shots, "video_url");
    return out as unknown as NodeRecord;
  });
}

// ---- content references ---------------------------------------------------------------------

const REF_DEPTH = 15;

/** The ids of every "content_ref:" text, to depth 15, placeholders left alone. */
export function collectContentRefIds(value: unknown): string[] {
  const ids = new Set<string>();
  const walk = (v: unknown, depth: number) => {
    if (typeof v === "string") {
      if (v.startsWith(CONTENT_REF_PREFIX) && v.length > CONTENT_REF_PREFIX.length) ids.add(v.slice(CONTENT_REF_PREFIX.length));
      return;
    }
    if (depth >= REF_DEPTH || !isContainer(v) || isAssetPlaceholder(v)) return;
    for (const child of Array.isArray(v) ? v : Object.values(v)) walk(child, depth + 1);
  };
  walk(value, 0);
  return [...ids];
}

/** A copy with each found reference replaced by its content; missing ones stay. */
export function replaceContentRefs<T>(value: T, found: ReadonlyMap<string, string>): T {
  const walk = (v: unknown, depth: number): unknown => {
    if (typeof v === "string") return v.startsWith(CONTENT_REF_PREFIX) ? (found.get(v.slice(CONTENT_REF_PREFIX.length)) ?? v) : v;
    if (depth >= REF_DEPTH || !isContainer(v) || isAssetPlaceholder(v)) return v;
    if (Array.isArray(v)) return v.map((c: unknown) => walk(c, depth + 1));
    return Object.fromEntries(Object.entries(v).map(([k, c]) => [k, walk(c, depth + 1)]));
  };
  return walk(value, 0) as T;
}

// ---- large-media placeholders ---------------------------------------------------------------

interface Slot {
  parent: Bag | unknown[];
  key: string | number;
}

/** Breadth-first over every member, in index order; placeholders are not entered. */
function eachSlotBreadthFirst(root: unknown, visit: (slot: Slot, value: unknown) => void): void {
  const queue: Array<Bag | unknown[]> = isContainer(root) ? [root] : [];
  for (let head = 0; head < queue.length; head++) {
    const parent = queue[head]!;
    const keys: Array<string | number> = Array.isArray(parent) ? parent.map((_, i) => i) : Object.keys(parent);
    for (const key of keys) {
      const value = (parent as Bag)[key as string];
      visit({ parent, key }, value);
      const now = (parent as Bag)[key as string];
      if (isContainer(now) && !isAssetPlaceholder(now)) queue.push(now);
    }
  }
}

const isLargeMedia = (v: unknown): v is string => typeof v === "string" && v.length > LARGE_MEDIA_CHARS && MEDIA_DATA_PREFIXES.some((p) => v.startsWith(p));

/**
 * Replaces, in place, every media data URL longer than 300000 characters by its placeholder and
 * answers the taken media in walk order ("asset_0", "asset_1", ...).
 */
export function extractLargeMedia(snapshot: unknown): Array<{ key: string; data: string }> {
  const taken: Array<{ key: string; data: string }> = [];
  eachSlotBreadthFirst(snapshot, (slot, value) => {
    if (!isLargeMedia(value)) return;
    const key = `asset_${taken.length}`;
    taken.push({ key, data: value });
    const placeholder: AssetPlaceholder = { __projectAsset: true, key };
    (slot.parent as Bag)[slot.key as string] = placeholder;
  });
  return taken;
}

/** The placeholders of a parsed snapshot, breadth-first; `fill` puts a text in each one's place. */
export function findPlaceholders(snapshot: unknown): Array<{ key: string; fill(text: string): void }> {
  const found: Array<{ key: string; fill(text: string): void }> = [];
  eachSlotBreadthFirst(snapshot, (slot, value) => {
    if (isAssetPlaceholder(value)) found.push({ key: value.key, fill: (text) => ((slot.parent as Bag)[slot.key as string] = text) });
  });
  return found;
}

// ---- serialising ----------------------------------------------------------------------------

export function isStringLengthError(e: unknown): boolean {
  if (e instanceof RangeError) return true;
  const message = e instanceof Error ? e.message : String(e);
  return /string length/i.test(message);
}

/** A copy with every text longer than 300000 characters replaced by the omission mark. */
export function omitLargeTexts<T>(value: T): T {
  const walk = (v: unknown): unknown => {
    if (typeof v === "string") return v.length > LARGE_MEDIA_CHARS ? OMITTED_TEXT : v;
    if (!isContainer(v)) return v;
    if (Array.isArray(v)) return v.map(walk);
    return Object.fromEntries(Object.entries(v).map(([k, c]) => [k, walk(c)]));
  };
  return walk(value) as T;
}

// ---- loading --------------------------------------------------------------------------------

/** A loaded node as the canvas takes it: fresh update time, no run pending or running. */
export function settleLoadedNode(node: NodeRecord, now: number): NodeRecord {
  const settings = isBag(node.settings) ? { ...node.settings } : {};
  // Opening a project never starts an agent run.
  delete settings._executeTrigger;
  if (node.type === "custom-agent") settings._agentRunning = false;
  return { ...node, settings, _nodeUpdateTime: now } as NodeRecord;
}

const listOf = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v.filter((e) => isBag(e)) as T[]) : []);

/** The parsed snapshot with the members missing from older or damaged saves filled in. */
export function normalizeSnapshot(parsed: unknown): ProjectSnapshot {
  const bag = isBag(parsed) ? parsed : {};
  const view = isBag(bag.view) && typeof bag.view.x === "number" && typeof bag.view.y === "number" && typeof bag.view.zoom === "number"
    ? (bag.view as unknown as CanvasView)
    : DEFAULT_VIEW;
  return {
    nodes: listOf<NodeRecord>(bag.nodes),
    connections: listOf<ConnectionRecord>(bag.connections),
    view,
    groups: listOf<GroupRecord>(bag.groups),
    canvasTextBoxes: listOf<CanvasTextBox>(bag.canvasTextBoxes),
    canvasDoodleStrokes: listOf<DoodleStroke>(bag.canvasDoodleStrokes),
  };
}

// ---- insert ---------------------------------------------------------------------------------

export const INSERT_GAP = 80;
const MISSING_WIDTH = 200;

/** Where inserted nodes move: (80, 80) on an empty canvas, else right of the rightmost edge, y unchanged. */
export function insertOffset(canvasNodes: readonly NodeRecord[]): { dx: number; dy: number } {
  if (canvasNodes.length === 0) return { dx: INSERT_GAP, dy: INSERT_GAP };
  const right = Math.max(...canvasNodes.map((n) => (Number(n.x) || 0) + (typeof n.width === "number" ? n.width : MISSING_WIDTH)));
  return { dx: right + INSERT_GAP, dy: 0 };
}

export interface InsertedParts {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups: GroupRecord[];
}

/** The project's nodes, connections and groups with new ids, moved beside the canvas. */
export function prepareInsert(project: ProjectSnapshot, canvasNodes: readonly NodeRecord[], idOf: () => string, now: number): InsertedParts {
  const { dx, dy } = insertOffset(canvasNodes);
  const ids = new Map<string, string>();
  const nodes = project.nodes.map((n) => {
    const id = idOf();
    ids.set(n.id, id);
    return { ...settleLoadedNode(n, now), id, x: (Number(n.x) || 0) + dx, y: (Number(n.y) || 0) + dy };
  });
  const connections = project.connections
    .filter((c) => ids.has(c.from) && ids.has(c.to))
    .map((c) => ({ ...c, id: idOf(), from: ids.get(c.from)!, to: ids.get(c.to)! }));
  const groups: GroupRecord[] = [];
  for (const g of project.groups) {
    const nodeIds = (Array.isArray(g.nodeIds) ? g.nodeIds : []).filter((id) => ids.has(id)).map((id) => ids.get(id)!);
    if (nodeIds.length === 0) continue;
    const moved: GroupRecord = { ...g, id: idOf(), nodeIds };
    if (typeof g.collapsedX === "number") moved.collapsedX = g.collapsedX + dx;
    if (typeof g.collapsedY === "number") moved.collapsedY = g.collapsedY + dy;
    groups.push(moved);
  }
  return { nodes, connections, groups };
}
