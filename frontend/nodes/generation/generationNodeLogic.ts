// The generation node's rules without React: what its inputs say, the merged prompt, the auto
// preview, the collapse heights, the model choice and the named-port connect.
import { createInputQueries } from "../../canvas/inputs";
import { createNode } from "../../canvas/nodeFactory";
import { getModelSettingsMemory, setLastUsedModel, type ModelSettingsMemory } from "../../canvas/modelMemory";
import type { ConnectionRecord, MarkerPoint, NodeRecord, NodeSettings } from "../../canvas/types";
import type { ModelConfig } from "../../common/modelConfig";
import { getDurationsForModel, isGrokVideoModel, isMjVideoModel } from "../../generation/modelFamilies";

export const DEFAULT_MODEL: Readonly<Record<string, string>> = { "gen-image": "qwen-image-edit", "gen-video": "sora-2" };

export function modelOf(node: Pick<NodeRecord, "type" | "settings">): string {
  const model = node.settings.model;
  return typeof model === "string" && model !== "" ? model : (DEFAULT_MODEL[node.type] ?? "");
}

export const isMidjourneyModel = (id: string): boolean => (id.startsWith("mj-") && !isMjVideoModel(id)) || id.toLowerCase().includes("midjourney");
export const isGrokModel = (id: string): boolean => isGrokVideoModel(id);

const isDefaultPort = (c: ConnectionRecord): boolean => !c.inputType || c.inputType === "default";
const trimmed = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

export interface StoryboardInput {
  json: string;
  /** Length of the parsed `shots` list; null when the text does not parse. */
  shotCount: number | null;
}

export interface UpstreamText {
  /** The joined texts, or the storyboard JSON when a storyboard leads. */
  text: string;
  textCount: number;
  agentCount: number;
  storyboard: StoryboardInput | null;
}

function parseShotCount(json: string): number | null {
  try {
    const parsed = JSON.parse(json) as { shots?: unknown } | null;
    return Array.isArray(parsed?.shots) ? parsed.shots.length : 0;
  } catch (e) {
    console.error("[GenImage] 解析分镜JSON数据失败:", e);
    return null;
  }
}

function textOfTextNode(n: NodeRecord): string {
  for (const v of [n.settings.text, n.prompt, n.content]) {
    const t = trimmed(v);
    if (t !== "") return t;
  }
  return "";
}

export function upstreamText(nodeId: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): UpstreamText {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const incoming = connections.filter((c) => c.to === nodeId);
  const sources = incoming.map((c) => byId.get(c.from)).filter((n): n is NodeRecord => n !== undefined);
  const texts = sources.filter((n) => n.type === "text-node").map(textOfTextNode).filter((t) => t !== "");
  const agents = sources.filter((n) => n.type === "custom-agent").map((n) => trimmed(n.settings.outputContent)).filter((t) => t !== "");
  const first = incoming.find(isDefaultPort);
  const lead = first ? byId.get(first.from) : undefined;
  const json = lead?.type === "storyboard-node" && typeof lead.settings.jsonData === "string" ? lead.settings.jsonData : "";
  if (json.trim() !== "") {
    return { text: json, textCount: texts.length, agentCount: agents.length, storyboard: { json, shotCount: parseShotCount(json) } };
  }
  return { text: [...texts, ...agents].join("\n\n"), textCount: texts.length, agentCount: agents.length, storyboard: null };
}

/** "上游已连接:" with its parts, or null when no text or agent source gives text. */
export function upstreamBadge(u: UpstreamText): string | null {
  if (u.storyboard) return null;
  const parts = [u.textCount > 0 ? `文字节点(${u.textCount}个)` : "", u.agentCount > 0 ? `Agent节点(${u.agentCount}个)` : ""].filter(Boolean);
  return parts.length > 0 ? `上游已连接: ${parts.join(" + ")}` : null;
}

export function storyboardBadge(u: UpstreamText): string | null {
  const count = u.storyboard?.shotCount;
  return count === null || count === undefined ? null : `已连接分镜节点，读取到 ${count} 个镜头的JSON数据`;
}

export function promptPlaceholder(ownPrompt: string, u: UpstreamText): string {
  return ownPrompt.trim() === "" && !u.storyboard && u.textCount + u.agentCount > 0 ? "提示词由上游节点提供" : "输入提示词...";
}

/** The prompt the storyboard sync writes, or null when the prompt stays as it is. */
export function storyboardSyncedPrompt(prompt: string, json: string, lastWritten: string | null): string | null {
  if (prompt === json) return null;
  const t = prompt.trim();
  if (prompt === "" || prompt === lastWritten || (t.startsWith("{") && t.endsWith("}"))) return json;
  return null;
}

export function mergedPrompt(own: string, upstream: string): string {
  const a = own.trim();
  const b = upstream.trim();
  if (a === b) return a;
  return [a, b].filter((t) => t !== "").join("\n\n");
}

/** The auto preview's effect on the document: what to add, or only the preview to reuse. */
export interface PreviewPlan {
  previewId: string;
  node: NodeRecord | null;
  connection: ConnectionRecord | null;
}

export function planAutoPreview(node: NodeRecord, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], newId: () => string): PreviewPlan | null {
  if (node.type !== "gen-image" && node.type !== "gen-video") return null;
  const previews = new Set(nodes.filter((n) => n.type === "preview").map((n) => n.id));
  const linked = connections.filter((c) => c.from === node.id && previews.has(c.to));
  const last = linked[linked.length - 1];
  if (last) return { previewId: last.to, node: null, connection: null };
  const previewId = newId();
  const name = node.nodeName || (node.type === "gen-video" ? "生成视频" : "生成图片");
  const preview = { ...createNode(previewId, "preview", node.x + node.width + 80, node.y, name), width: 400, height: 400 };
  return { previewId, node: preview, connection: { id: newId(), from: node.id, to: previewId } };
}

export interface DocumentOps {
  getNodes(): readonly NodeRecord[];
  getConnections(): readonly ConnectionRecord[];
  setNodes(update: (list: NodeRecord[]) => NodeRecord[]): void;
  setConnections(update: (list: ConnectionRecord[]) => ConnectionRecord[]): void;
  updateNodeSettings(id: string, patch: Record<string, unknown>): void;
}

/** The preview the next run writes into: the last one connected, else a new linked one. */
export function autoConnectPreviewNode(nodeId: string, doc: DocumentOps, newId: () => string): string | null {
  const node = doc.getNodes().find((n) => n.id === nodeId);
  if (!node) return null;
  const plan = planAutoPreview(node, doc.getNodes(), doc.getConnections(), newId);
  if (!plan) return null;
  const { node: created, connection } = plan;
  if (created && connection) {
    doc.setNodes((list) => [...list, created]);
    doc.setConnections((list) => [...list, connection]);
    doc.updateNodeSettings(nodeId, { selectedPreviewId: plan.previewId });
  }
  return plan.previewId;
}

// Collapse: a folded node keeps room for its reference row only when it has references.
export const COLLAPSED_HEIGHT_WITH_REFERENCES = 90;
export const COLLAPSED_HEIGHT = 52;
export const MIDJOURNEY_MIN_HEIGHT = 440;

const defaultExpandedHeight = (mj: boolean): number => (mj ? 440 : 420);
const hasCustomSize = (node: NodeRecord): boolean => node.settings.hasCustomSize === true;

export function collapsedHeight(hasReferences: boolean): number {
  return hasReferences ? COLLAPSED_HEIGHT_WITH_REFERENCES : COLLAPSED_HEIGHT;
}

export function collapsePatch(node: NodeRecord, hasReferences: boolean): Partial<NodeRecord> {
  const mj = isMidjourneyModel(modelOf(node));
  const saved = Number(node.settings.savedNodeHeight);
  const expandedHeight = hasCustomSize(node) && saved > 0 ? saved : node.height > 0 ? node.height : defaultExpandedHeight(mj);
  const height = collapsedHeight(hasReferences);
  return { height, settings: { ...node.settings, _expandedHeight: expandedHeight, isCollapsed: true, savedNodeHeight: height } };
}

export function expandPatch(node: NodeRecord): Partial<NodeRecord> {
  const mj = isMidjourneyModel(modelOf(node));
  const stored = Number(node.settings._expandedHeight);
  const height = Math.max(stored > 0 ? stored : defaultExpandedHeight(mj), mj ? MIDJOURNEY_MIN_HEIGHT : 340);
  const settings: NodeSettings = { ...node.settings, isCollapsed: false };
  if (hasCustomSize(node)) settings.savedNodeHeight = height;
  else delete settings.savedNodeHeight;
  return { height, settings };
}

// Model choice.
export function modelsFor(type: string, apiConfigs: readonly ModelConfig[] | undefined, filter?: <T>(models: T[]) => T[]): ModelConfig[] {
  const kind = type === "gen-video" ? "Video" : "Image";
  const list = (apiConfigs ?? []).filter((m) => m.type === kind);
  return filter ? filter(list) : list;
}

export function findModelEntry(models: readonly ModelConfig[], id: string): ModelConfig | undefined {
  return models.find((m) => m.id === id) ?? (id === "nano-banana-hd" ? models.find((m) => m.id === "nano-banana") : undefined);
}

export function modelButtonLabel(models: readonly ModelConfig[], id: string): string {
  const label = findModelEntry(models, id)?.provider;
  if (!label) return "Model";
  return (label.startsWith("Seedream") || label.startsWith("Seedance")) && !label.includes("API") ? `${label} Official` : label;
}

/** The entry the wheel moves to over the open list: down is the next one, clamped at both ends. */
export function wheelModel(models: readonly ModelConfig[], currentId: string, deltaY: number): string | null {
  if (models.length === 0 || deltaY === 0) return null;
  const at = models.findIndex((m) => m.id === currentId);
  const next = Math.min(models.length - 1, Math.max(0, at + (deltaY > 0 ? 1 : -1)));
  return models[next]?.id ?? null;
}

/** The settings a model choice writes: the id and what the model's memory holds. */
export function modelChoiceSettings(settings: NodeSettings, modelId: string, memory: ModelSettingsMemory | null): NodeSettings {
  const next: NodeSettings = { ...settings, model: modelId };
  if (!memory) return next;
  if (typeof memory.aspectRatio === "string") next.ratio = memory.aspectRatio;
  if (typeof memory.resolution === "string") next.resolution = memory.resolution;
  if (typeof memory.imageCount === "number") {
    // A run counts `batchSize` before `batchCount`: an older count would hide the remembered one.
    next.batchCount = memory.imageCount;
    delete next.batchSize;
  }
  if (typeof memory.videoDuration === "number") next.duration = `${memory.videoDuration}s`;
  if (typeof memory.videoResolution === "string") next.resolution = memory.videoResolution;
  return next;
}

export function chooseModel(node: NodeRecord, modelId: string): NodeSettings {
  const settings = modelChoiceSettings(node.settings, modelId, getModelSettingsMemory(modelId));
  setLastUsedModel(node.type, modelId);
  return settings;
}

/** The count the node shows and runs with. */
export function imageCountOf(settings: NodeSettings): number {
  const n = Number(settings.batchSize ?? settings.batchCount ?? 1);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

/** A stored duration the model lacks shows as its first one; the stored value changes only when chosen. */
export function shownDuration(modelId: string, stored: unknown, resolution?: string): string {
  const options = getDurationsForModel(modelId, resolution);
  return typeof stored === "string" && options.includes(stored) ? stored : (options[0] ?? "5s");
}

// Named ports hold one connection each.
export const NAMED_PORTS = ["veo_start", "veo_end", "oref", "sref"] as const;

export function connectNamedPort(
  connections: readonly ConnectionRecord[], source: string, target: string, port: string, newId: () => string,
): ConnectionRecord[] | null {
  if (source === target) return null;
  if (connections.some((c) => c.from === source && c.to === target && c.inputType === port)) return null;
  return [...connections.filter((c) => !(c.to === target && c.inputType === port)), { id: newId(), from: source, to: target, inputType: port }];
}

/** Moves one entry to another's place (remove, then insert). */
export function moveReference<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1) as [T];
  next.splice(to, 0, moved);
  return next;
}

export const referenceLimit = (modelId: string): number => (isGrokModel(modelId) ? 7 : 14);
export const referenceMention = (modelId: string, n: number): string => (isGrokModel(modelId) ? `@img${n} ` : `@${n}`);

/** Default-port sources of one type, in connection order. */
export function defaultPortSources(nodeId: string, type: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return connections
    .filter((c) => c.to === nodeId && isDefaultPort(c))
    .map((c) => byId.get(c.from))
    .filter((n): n is NodeRecord => n?.type === type);
}

/** One line per labelled marker, positions in the source's pixels (512 when unknown) and in percent. */
export function markerLines(sources: readonly NodeRecord[]): string[] {
  const lines: string[] = [];
  for (const s of sources) {
    const w = s.width || 512;
    const h = s.height || 512;
    const usable = (s.markers ?? []).filter((m: MarkerPoint) => trimmed(m.label) !== "" && !m.isAnalyzing);
    for (const m of usable) {
      lines.push(`${lines.length + 1}. [位置: (${Math.round((m.x / 100) * w)}, ${Math.round((m.y / 100) * h)})px / (${Math.round(m.x)}%, ${Math.round(m.y)}%)] ${m.label ?? ""}`);
    }
  }
  return lines;
}

/** The nodes whose media include `url` among this node's references; "取消引用" cuts all their links. */
export function referenceSources(nodeId: string, url: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): Set<string> {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const found = new Set<string>();
  for (const c of connections) {
    if (c.to !== nodeId || found.has(c.from)) continue;
    if (createInputQueries([c], byId).getConnectedInputImages(nodeId).includes(url)) found.add(c.from);
  }
  return found;
}
