// Characters, scenes and props of an outline: the prompts, reading the answer, and merging one item in.
import { randomBase36 } from "../../../common/ids";
import type { ExtractionKind, ScriptExtraction, StyleTag } from "./types";

export const EXTRACTION_OUTLINE_LIMIT = 8000;

export const KIND_WORD: Readonly<Record<ExtractionKind, string>> = { character: "角色", scene: "场景", prop: "道具" };
const KIND_LIST = { character: "characters", scene: "scenes", prop: "props" } as const;

export function styleInstruction(style: StyleTag | undefined): string {
  if (style) return `所有 visualPrompt 必须使用以下艺术风格作为风格标签前缀：\n"${style.prompt}"\n不要自动推断风格，直接使用上述风格。`;
  return "请根据故事的世界观自动推断最合适的艺术风格标签（例如 Sci-Fi Baroque、Cyberpunk、Dark Fantasy、Xianxia 等），并在本项目所有 visualPrompt 中统一使用同一个风格标签作为前缀。";
}

/** The saved skill's content in front of a system prompt. */
export const withIdentity = (identity: string | undefined, system: string) => (identity ? `【身份设定 Skill】\n${identity}\n\n${system}` : system);

const NEGATIVES = "(no text:1.3), (no labels:1.2), (no watermark:1.2), (no signature:1.2), purely visual content";

const FIELD_LISTS = `### 角色（characters）
提取所有有名字的角色和重要称谓（主角、配角、反派、关键路人），字段：id、name、role（主角/配角/反派/路人）、description（中文：外貌、性格、身份）、visualPrompt。

### 场景（scenes）
提取每一个具有独立视觉特征的地点，不要合并不同的地点，字段：id、name、description、visualPrompt。

### 道具（props）
提取每一个视觉上令人印象深刻、推动剧情或反复出现的物品，字段：id、name、description、owner（所属角色名，没有则留空）、visualPrompt。`;

const TEMPLATES = `**角色模板**：[风格标签], (character design sheet:1.3), (multi-view split screen:1.2), left side: face close-up of [角色外貌], right side: full body turnaround, front view, side view, back view, standing pose, [服装细节], pure white background, ${NEGATIVES}

**场景模板**：[风格标签], (2x2 grid layout:1.3), (four-panel split screen:1.2), [地点描述], top-left: left side view, top-right: right side view, bottom-left: front view, bottom-right: back view, dividing lines, consistent lighting, [氛围], ${NEGATIVES}

**道具模板**：[风格标签], (three-view layout:1.2), [道具描述], front view, side view, three-quarter view, clean white background, studio lighting, ${NEGATIVES}`;

const OUTPUT_FORMAT = `{
  "characters": [{ "id": "char_1", "name": "", "role": "", "description": "", "visualPrompt": "" }],
  "scenes": [{ "id": "scene_1", "name": "", "description": "", "visualPrompt": "" }],
  "props": [{ "id": "prop_1", "name": "", "description": "", "owner": "", "visualPrompt": "" }]
}`;

export function extractionSystemPrompt(style: StyleTag | undefined): string {
  return `你是一位资深概念设计美术指导兼剧本分析师。请完整、无遗漏地提取剧本中所有重要的角色、场景和道具，并为每一项生成可直接用于 AI 生图的 visualPrompt。

## 提取要求
${FIELD_LISTS}

## 艺术风格
${styleInstruction(style)}

## visualPrompt 生成规则
${TEMPLATES}

## 输出格式
只返回纯 JSON，不要其他文字，visualPrompt 中不要出现【】：
${OUTPUT_FORMAT}

注意：不要遗漏任何重要的角色、场景或道具；visualPrompt 以英文为主，可附中文提示；场景必须使用四视图布局。`;
}

export const extractionUserPrompt = (outline: string) =>
  `请分析以下剧本/小说内容，提取角色、场景和道具，并生成概念设计提示词：\n\n${outline.slice(0, EXTRACTION_OUTLINE_LIMIT)}`;

export function manualSystemPrompt(style: StyleTag | undefined): string {
  return `你是一位资深概念设计美术指导兼剧本分析师。请只提取用户指定的那一个项目，并生成可直接用于 AI 生图的 visualPrompt。

## 字段
${FIELD_LISTS}

## 艺术风格
${styleInstruction(style)}

## visualPrompt 规则
- 角色：[风格标签], (character design sheet:1.3), (multi-view split screen:1.2), 面部特写 + 正/侧/背三视图, pure white background, ${NEGATIVES}
- 场景：[风格标签], (2x2 grid layout:1.3), (four-panel split screen:1.2), 左/右/前/后四视图, consistent lighting, ${NEGATIVES}
- 道具：[风格标签], (three-view layout:1.2), 正/侧/四分之三视图, clean white background, studio lighting, ${NEGATIVES}

## 输出格式
只返回 JSON，包含 characters、scenes、props 三个列表，只填写用户指定的类别（剧本在多处描述该项目时可返回多条）：
${OUTPUT_FORMAT}`;
}

export function manualUserPrompt(outline: string, kind: ExtractionKind, name: string): string {
  return `请根据以下剧本内容，仅提取用户指定的项目。\n\n用户指定：请提取「${name}」这个${KIND_WORD[kind]}。\n\n剧本内容：\n${outline.slice(0, EXTRACTION_OUTLINE_LIMIT)}`;
}

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const text = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

function itemsOf(value: unknown, fields: readonly string[]): Record<string, string>[] {
  if (!Array.isArray(value)) return [];
  return value.map((item) => Object.fromEntries(fields.map((f) => [f, text(rec(item)[f])])));
}

const FIELDS = {
  characters: ["id", "name", "role", "description", "visualPrompt"],
  scenes: ["id", "name", "description", "visualPrompt"],
  props: ["id", "name", "description", "owner", "visualPrompt"],
} as const;

/** The three lists of a parsed answer object; a missing list is empty. */
export function extractionOf(object: Record<string, unknown>): ScriptExtraction {
  return {
    characters: itemsOf(object.characters, FIELDS.characters) as unknown as ScriptExtraction["characters"],
    scenes: itemsOf(object.scenes, FIELDS.scenes) as unknown as ScriptExtraction["scenes"],
    props: itemsOf(object.props, FIELDS.props) as unknown as ScriptExtraction["props"],
  };
}

export const EMPTY_EXTRACTION: ScriptExtraction = Object.freeze({ characters: [], scenes: [], props: [] }) as ScriptExtraction;

export const manualId = (now: number, random = randomBase36) => `manual_${now}_${random(9)}`;

/** Merges the kind's new items after the existing ones; a new item keeps its id only when free. */
export function mergeManual(
  previous: ScriptExtraction | undefined,
  found: ScriptExtraction,
  kind: ExtractionKind,
  newId: () => string,
): { extraction: ScriptExtraction; added: number } {
  const base = previous ?? EMPTY_EXTRACTION;
  const key = KIND_LIST[kind];
  const existing = base[key] as { id: string }[];
  const taken = new Set(existing.map((i) => i.id).filter(Boolean));
  const added = (found[key] as { id: string }[]).map((item) => {
    const id = item.id && !taken.has(item.id) ? item.id : newId();
    taken.add(id);
    return { ...item, id };
  });
  return { extraction: { ...base, [key]: [...existing, ...added] }, added: added.length };
}

export const completionText = (e: ScriptExtraction) =>
  `提取完成！${e.characters.length} 个角色 · ${e.scenes.length} 个场景 · ${e.props.length} 个道具`;
