// The runs of the character and scene nodes, on injected services so they work outside React:
// the picture run (cleaning, then the engine), the video run and the character creation.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import type { ModelConfig } from "../../common/modelConfig";
import { errorText } from "../../shell";
import type { LibraryEntry, Setter } from "../../editor/types";
import { DEFAULT_PORT, portOf } from "../../canvas/connections";
import {
  baseUrlOf, cleanPrompt, kindOfType, mergePrompt, registerCharacter, secondsOf, soraEntryOf, spanAccepted, upstreamText, withWhiteBackground,
} from "./characterScene";

export interface RunServices {
  nodeId: string;
  /** The document as it is now. */
  document(): { nodes: readonly NodeRecord[]; connections: readonly ConnectionRecord[] };
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  alert(message: string): void;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : []);
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function current(s: RunServices): NodeRecord | undefined {
  return s.document().nodes.find((n) => n.id === s.nodeId);
}

export interface ImageRunServices extends RunServices {
  generate(node: NodeRecord): Promise<void>;
}

export async function runCharacterImage(s: ImageRunServices): Promise<void> {
  const node = current(s);
  if (!node) return;
  const { nodes, connections } = s.document();
  const kind = kindOfType(node.type);
  const merged = mergePrompt(str(node.settings.prompt), upstreamText(nodes, connections, node.id));
  if (!merged) return s.alert("请先输入提示词或连接上游文字节点/Agent节点");
  const model = str(node.settings.model) || "qwen-image-edit";
  const entry = s.apiConfigs.find((c) => c.id === model);
  if (!entry) return s.alert("请先选择模型");
  if (!(entry.key || s.globalApiKey)) return s.alert("请先配置API Key");
  s.updateNode(node.id, { isGenerating: true, settings: { ...node.settings, error: null } });
  try {
    const cleaned = await cleanPrompt({
      apiConfigs: s.apiConfigs, globalApiKey: s.globalApiKey, chatModel: str(node.settings.chatModel), modelId: model, kind, prompt: merged,
    });
    const prompt = withWhiteBackground(cleaned, kind, model);
    const refs = strings(node.settings.referenceImages);
    const latest = current(s) ?? node;
    const settings = { ...latest.settings, error: null, model, ratio: str(latest.settings.ratio) || "16:9", prompt, ...(refs.length > 0 && { referenceImages: refs }) };
    s.updateNode(node.id, { prompt, settings });
    await nextTask();
    await s.generate({ ...(current(s) ?? latest), prompt, settings });
  } catch (e) {
    const message = errorText(e) || "生成失败";
    const latest = current(s) ?? node;
    s.updateNode(node.id, { isGenerating: false, progress: 0, settings: { ...latest.settings, error: message } });
    s.alert(`生成失败: ${message}`);
  }
}

const DESCRIPTION_TYPE = { character: "character-description", scene: "scene-description" } as const;

/** The description node feeding a video node, whatever the port. */
export function descriptionSource(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], node: NodeRecord): NodeRecord | undefined {
  const wanted = DESCRIPTION_TYPE[kindOfType(node.type)];
  for (const c of connections) {
    if (c.to !== node.id) continue;
    const source = nodes.find((n) => n.id === c.from);
    if (source?.type === wanted) return source;
  }
  return undefined;
}

/** Connected media first; else the node's own references, else its description's. */
export function videoReferences(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], node: NodeRecord): string[] {
  const connected = connections
    .filter((c) => c.to === node.id && portOf(c) === DEFAULT_PORT)
    .map((c) => nodes.find((n) => n.id === c.from)?.content ?? "")
    .filter(Boolean);
  if (connected.length > 0) return connected;
  const own = strings(node.settings.referenceImages);
  if (own.length > 0) return own;
  return strings(descriptionSource(nodes, connections, node)?.settings.referenceImages);
}

export function videoPromptOf(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], node: NodeRecord): string {
  return str(node.settings.videoPrompt) || str(descriptionSource(nodes, connections, node)?.settings.prompt);
}

export interface VideoRunServices extends ImageRunServices {
  getDefaultDurationForModel(modelId: string): string;
  isGrokVideoModel(modelId: string): boolean;
  grokRatios: readonly string[];
}

export async function runCharacterVideo(s: VideoRunServices): Promise<void> {
  const node = current(s);
  if (!node) return;
  const { nodes, connections } = s.document();
  const videoPrompt = videoPromptOf(nodes, connections, node);
  const merged = mergePrompt(videoPrompt, upstreamText(nodes, connections, node.id));
  if (!merged) return s.alert("请输入视频提示词或连接上游文字节点/Agent节点");
  const model = str(node.settings.model) || "sora-2";
  const entry = s.apiConfigs.find((c) => c.id === model);
  if (!entry) return s.alert("请选择视频模型");
  if (!(entry.key || s.globalApiKey)) return s.alert("请配置API Key");
  const refs = videoReferences(nodes, connections, node);
  const settings = {
    ...node.settings, model, duration: str(node.settings.duration) || s.getDefaultDurationForModel(model),
    ratio: str(node.settings.ratio) || (s.isGrokVideoModel(model) ? (s.grokRatios[0] ?? "16:9") : "16:9"), videoPrompt,
    ...(refs.length > 0 && { referenceImages: refs }),
  };
  s.updateNode(node.id, { prompt: merged, settings });
  await nextTask();
  try {
    await s.generate({ ...(current(s) ?? node), prompt: merged, settings });
  } catch (e) {
    // The engine records its own failures on the node; one that escapes still must not vanish.
    console.error("[GenerateVideoNode] 生成失败:", e);
    s.alert(`生成失败: ${errorText(e)}`);
  }
}

export interface CreateRunServices extends RunServices {
  setCharacterLibrary: Setter<LibraryEntry[]>;
  /** Waits before the node goes idle again; a timer in the app. */
  settle?: (ms: number) => Promise<void>;
}

const CREATE_TYPES = new Set(["generate-character-video", "generate-scene-video"]);

/** The video of the first character or scene video node feeding this node. */
export function creationVideo(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[], nodeId: string): string {
  for (const c of connections) {
    if (c.to !== nodeId) continue;
    const source = nodes.find((n) => n.id === c.from);
    if (source && CREATE_TYPES.has(source.type)) return str(source.settings.videoUrl) || source.content;
  }
  return "";
}

export async function runCreateCharacter(s: CreateRunServices): Promise<void> {
  const node = current(s);
  if (!node) return;
  const scene = node.type === "create-scene";
  const name = str(node.settings.name).trim();
  if (!name) return s.alert(`请填写${scene ? "场景" : "角色"}名称`);
  if (scene) return s.alert("场景创建功能待实现");
  const start = secondsOf(node.settings.startSecond ?? 1);
  const end = secondsOf(node.settings.endSecond ?? 3);
  if (!spanAccepted(start, end)) return s.alert("时间范围必须在 1-3 秒之间");
  const { nodes, connections } = s.document();
  const videoUrl = creationVideo(nodes, connections, node.id);
  if (!videoUrl) return s.alert("找不到关联的视频节点或视频URL");
  const sora = soraEntryOf(s.apiConfigs);
  if (!sora) return s.alert("未找到 Sora 2 模型配置，请先在设置中配置 Sora 2 或 Sora 2 Pro");
  const apiKey = sora.key || s.globalApiKey;
  if (!apiKey) return s.alert("请先配置 API Key");

  const write = (patch: Record<string, unknown>) => {
    const latest = current(s);
    if (latest) s.updateNode(node.id, { settings: { ...latest.settings, ...patch } });
  };
  write({ isCreating: true, createProgress: 10, createError: null });
  try {
    const entry = await registerCharacter({ baseUrl: baseUrlOf(sora), apiKey, videoUrl, start, end, onProgress: (p) => write({ createProgress: p }) });
    s.setCharacterLibrary((list) => [...list, entry]);
    await (s.settle ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms))))(500);
    write({ isCreating: false, createProgress: 0, createError: null });
    s.alert(`角色 "${entry.name}" 创建成功！已添加到Sora角色库`);
  } catch (e) {
    const message = errorText(e) || "创建失败";
    write({ isCreating: false, createProgress: 0, createError: message });
    s.alert(`创建角色失败: ${message}`);
  }
}
