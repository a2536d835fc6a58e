// Prompt rules of the character and scene description nodes: the template, the style opening,
// the rotation suffix of character videos and the filter that strips actions and surroundings.
import { createNode } from "../../canvas/nodeFactory";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { uniqueNodeId } from "./storyIds";

export const ROTATION_SUFFIX = "，然后缓慢转一圈360度全方位展示身体";

export const DESCRIPTION_STYLES = [
  { id: "none", label: "无", phrase: "动漫风格" },
  { id: "2d-anime", label: "2D动漫", phrase: "2D动漫风格" },
  { id: "3d-anime", label: "3D动漫", phrase: "3D动漫风格" },
  { id: "realistic", label: "写实", phrase: "写实风格" },
  { id: "selfie", label: "自拍", phrase: "自拍风格" },
  { id: "news", label: "新闻", phrase: "新闻风格" },
  { id: "manga", label: "漫画", phrase: "漫画风格" },
] as const;

export const IMAGE_RATIOS = ["Auto", "1:1", "16:9", "9:16", "4:3", "3:4", "21:9", "3:2", "2:3"] as const;
export const IMAGE_RESOLUTIONS = ["2K", "4K"] as const;

export const isCharacterNode = (type: string): boolean => type === "character-description";

export function characterTemplate(name?: string, description?: string): string {
  return `动漫风格，全身视角，名叫${name || "{角色名}"}的角色站在白色背景前，${description ?? ""}，正在用中文普通话面向镜头做自我介绍`;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The template of a node whose prompt is empty. */
export function descriptionTemplate(type: string, settings: Record<string, unknown>): string {
  return isCharacterNode(type) ? characterTemplate(str(settings.characterName), str(settings.description) || undefined) : str(settings.description);
}

/** The prompt as shown and used: the stored one, else the template. */
export function effectivePrompt(type: string, settings: Record<string, unknown>): string {
  return str(settings.prompt) || descriptionTemplate(type, settings);
}

/** The opening up to and including the first "，" becomes the style's phrase; a prompt without "，" stays. */
export function applyStyle(prompt: string, styleId: string): string {
  const phrase = DESCRIPTION_STYLES.find((s) => s.id === styleId)?.phrase ?? "动漫风格";
  const at = prompt.indexOf("，");
  return at < 0 ? prompt : `${phrase}，${prompt.slice(at + 1)}`;
}

/** A character prompt after a mode switch: video adds the suffix once, image removes it. */
export function promptForMode(prompt: string, mode: "video" | "image"): string {
  if (mode === "image") return prompt.split(ROTATION_SUFFIX).join("");
  return prompt.includes("360度") ? prompt : prompt + ROTATION_SUFFIX;
}

const STOP = ",，。；！？、\\s";
const QUOTE = "\"'“”‘’「」";
const escape = (w: string) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// A word and its tail up to the next stop; a word that no stop follows stays.
const withTail = (words: readonly string[]) => new RegExp(`(?:${words.map(escape).join("|")})[^${STOP}]*(?=[${STOP}])`, "g");
// Longest first, so "以极低速度" goes whole rather than leaving "以".
const plainWords = (words: readonly string[]) => new RegExp([...words].sort((a, b) => b.length - a.length).map(escape).join("|"), "g");

const FILTER_STEPS: readonly [RegExp, string][] = [
  [new RegExp(`[${QUOTE}][\\s\\S]*?[^${STOP}][${QUOTE}]`, "g"), ""],
  [/利用《[\s\S]*?》游戏/g, ""],
  [withTail(["内心"]), ""],
  [withTail(["推动", "拉动", "操作", "转身", "站立", "走动", "说", "介绍", "正在", "负责", "穿着", "站在", "面对", "做"]), ""],
  [plainWords(["天命杠杆", "战舰", "游戏", "操作", "控制", "推进", "推动", "极低速度", "以极低速度", "最终", "最后", "现在", "正在", "目前", "此前", "起先", "起初"]), ""],
  [new RegExp(escape(ROTATION_SUFFIX), "g"), ""],
  [withTail(["背景", "场景", "环境", "建筑", "地点", "位置", "周围", "附近", "后面", "前面", "旁边"]), ""],
  [/，{2,}/g, "，"],
];

/** The prompt without quotes, actions, time words, the rotation suffix and surroundings. */
export function filterPrompt(prompt: string): string {
  let out = prompt;
  for (const [pattern, by] of FILTER_STEPS) out = out.replace(pattern, by);
  return out.trim().replace(/^，+|，+$/g, "").trim();
}

export const MAX_REFERENCE_IMAGES = 4;
const IMAGE_EXTENSION = /\.(jpe?g|png|gif|webp|bmp|svg)$/i;
export const REFERENCE_ACCEPT = "image/*,.jpg,.jpeg,.png,.gif,.webp,.bmp,.svg";

/** Of the offered files only the first (4 − present) count; of those, the images. */
export function referenceFilesToRead<F extends { name: string; type: string }>(offered: readonly F[], present: number): F[] {
  return offered.slice(0, Math.max(0, MAX_REFERENCE_IMAGES - present)).filter((f) => f.type.startsWith("image/") || IMAGE_EXTENSION.test(f.name));
}

export interface ActionChoices {
  firstImageModel: string;
  existing: { nodes: readonly NodeRecord[]; connections: readonly ConnectionRecord[] };
  now?: number;
}

/** The image or video generation node the action button adds, and its connection; null for an empty prompt. */
export function descriptionAction(node: NodeRecord, { firstImageModel, existing, now = Date.now() }: ActionChoices): { node: NodeRecord; connection: ConnectionRecord } | null {
  const s = node.settings;
  const prompt = effectivePrompt(node.type, s);
  if (!prompt) return null;
  const character = isCharacterNode(node.type);
  const image = s.mode === "image";
  const referenceImages = Array.isArray(s.referenceImages) ? s.referenceImages : [];
  const source = { referenceImages, sourceType: node.type, sourceId: node.id };
  const settings = image
    ? { model: str(s.imageModel) || firstImageModel, prompt, chatModel: s.chatModel, ratio: str(s.imageRatio) || "16:9", resolution: str(s.imageResolution) || "2K", ...source }
    : { model: "sora-2", duration: str(s.duration) || "15s", ratio: "16:9", videoPrompt: prompt, ...source };
  const type = image ? (character ? "generate-character-image" : "generate-scene-image") : character ? "generate-character-video" : "generate-scene-video";
  const id = uniqueNodeId("node-", new Set(existing.nodes.map((n) => n.id)), now);
  const made = createNode(id, type, node.x + node.width + 100 - 200, node.y + node.height / 2 - 200, undefined, undefined, existing.nodes);
  const added: NodeRecord = { ...made, width: 400, height: 450, settings };
  return { node: added, connection: { id: uniqueNodeId("conn-", new Set(existing.connections.map((c) => c.id)), now), from: node.id, to: id } };
}
