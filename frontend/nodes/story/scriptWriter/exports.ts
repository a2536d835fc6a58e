// The script writer's results as text nodes for the canvas: the Markdown of each export and where
// its nodes go. Pure; the frame creates and appends the nodes, without connections or selection.
import { createNode } from "../../../canvas/nodeFactory";
import type { NodeRecord } from "../../../canvas/types";
import type { ConceptGrid, ExtractedCharacter, ExtractedProp, ExtractedScene, ExtractionKind, ScriptEpisode, ScriptScene, SegmentDetail } from "./types";

export const TEXT_NODE_TYPE = "text-node";

/** A text node to create: its place, size, name (never numbered), Markdown text and prompt. */
export interface TextNodeSpec {
  x: number;
  y: number;
  width: number;
  height: number;
  nodeName: string;
  text: string;
  prompt: string;
}

/** Two numbers in [0, 1); injected so that tests fix the place of single exports. */
export type RandomPair = () => readonly [number, number];
export const mathRandomPair: RandomPair = () => [Math.random(), Math.random()];

export type ExtractionItem = ExtractedCharacter | ExtractedScene | ExtractedProp;

const SEGMENT_PARTS: readonly (readonly [keyof SegmentDetail, string])[] = [
  ["subject", "1. 主题"],
  ["setting", "2. 环境"],
  ["timeline", "3. 动作与时间线"],
  ["camera", "4. 镜头"],
  ["visualStyle", "5. 影像风格"],
  ["audio", "6. 声音"],
  ["transition", "7. 衔接"],
  ["narration", "8. 旁白"],
];

export interface SegmentWording {
  timelineLine(range: string, description: string): string;
  /** The text of an empty part. */
  none: string;
  /** The text of an empty timeline. */
  timelineNone: string;
}

/** The eight parts of a segment as (title, text), worded for one kind of output. */
export function segmentParts(d: SegmentDetail, w: SegmentWording): [string, string][] {
  return SEGMENT_PARTS.map(([key, title]) => {
    if (key === "timeline") {
      const lines = (Array.isArray(d.timeline) ? d.timeline : []).map((t) => w.timelineLine(t.timeRange, t.description));
      return [title, lines.length > 0 ? lines.join("\n") : w.timelineNone];
    }
    const text = d[key];
    return [title, typeof text === "string" && text.trim() ? text : w.none];
  });
}

export const NONE = "（无）";

export function episodeMarkdown(ep: ScriptEpisode): string {
  const lines: string[] = [`# Ep${ep.index} ${ep.title}`, ""];
  if (ep.durationSeconds) lines.push(`**时长**: ${ep.durationSeconds}秒`, "");
  if (ep.emotionKeywords && ep.emotionKeywords.length > 0) lines.push(`**情绪关键词**: ${ep.emotionKeywords.join(" / ")}`, "");
  if (ep.segmentDetail) {
    lines.push("## 结构化要素", "");
    const wording = { timelineLine: (r: string, d: string) => `- ${r}: ${d}`, none: NONE, timelineNone: `- ${NONE}` };
    for (const [title, text] of segmentParts(ep.segmentDetail, wording)) lines.push(`**${title}**`, text, "");
  }
  if (ep.hookSummary) lines.push("## 钩子", "", ep.hookSummary, "");
  if (ep.content.trim()) lines.push("## 原始文本", "", ep.content.trim());
  return lines.join("\n").trim();
}

export const EPISODE_NODE = { width: 320, height: 280, startX: 200, y: 200, step: 370 } as const;

/** One node per episode, in list order, side by side from (200, 200); none for an empty list. */
export function episodeListNodes(episodes: readonly ScriptEpisode[]): TextNodeSpec[] {
  return episodes.map((ep, i) => {
    const text = episodeMarkdown(ep);
    return {
      x: EPISODE_NODE.startX + i * EPISODE_NODE.step,
      y: EPISODE_NODE.y,
      width: EPISODE_NODE.width,
      height: EPISODE_NODE.height,
      nodeName: `片段${ep.index}: ${ep.title}`,
      text,
      prompt: text,
    };
  });
}

const KIND_WORDS: Record<ExtractionKind, string> = { character: "角色", scene: "场景", prop: "道具" };

const field = (item: ExtractionItem, name: "description" | "owner" | "role"): string => {
  const v = (item as unknown as Record<string, unknown>)[name];
  return typeof v === "string" ? v : "";
};

export function extractionItemMarkdown(item: ExtractionItem, kind: ExtractionKind): string {
  const lines = [`## ${KIND_WORDS[kind]}: ${item.name}`, ""];
  const description = field(item, "description");
  if (description) lines.push(`**描述**: ${description}`);
  const owner = field(item, "owner");
  if (kind === "prop" && owner) lines.push(`**归属**: ${owner}`);
  const role = field(item, "role");
  if (kind === "character" && role) lines.push(`**定位**: ${role}`);
  lines.push("", "---", "", "**概念设计提示词:**", "", item.visualPrompt ?? "");
  return lines.join("\n");
}

/** A single export's place: x in 250..350, y in 200..300. */
function scatteredPlace(random: RandomPair): { x: number; y: number } {
  const [r1, r2] = random();
  return { x: 250 + r1 * 100, y: 200 + r2 * 100 };
}

export function extractionItemNode(item: ExtractionItem, kind: ExtractionKind, random: RandomPair = mathRandomPair): TextNodeSpec {
  return { ...scatteredPlace(random), width: 360, height: 300, nodeName: item.name, text: extractionItemMarkdown(item, kind), prompt: item.visualPrompt ?? "" };
}

/** "Ep" and the episode's index, or empty when the episode is not there. */
export function episodeTag(episodes: readonly Pick<ScriptEpisode, "id" | "index">[], episodeId: string): string {
  const ep = episodes.find((e) => e.id === episodeId);
  return ep ? `Ep${ep.index}` : "";
}

export function conceptPromptOf(scene: ScriptScene, grid: ConceptGrid): string {
  const prompt = grid === 4 ? scene.conceptPrompt4 : grid === 6 ? scene.conceptPrompt6 : grid === 9 ? scene.conceptPrompt9 : scene.conceptPrompt;
  return prompt ?? "";
}

export function sceneConceptMarkdown(scene: ScriptScene, grid: ConceptGrid, prompt: string): string {
  const name = `${grid}宫格`;
  const lines = [`## 🎬 SCENE ${scene.sceneNumber} ${name}分镜概念图`, "", `**场次**: SCENE ${scene.sceneNumber}`];
  if (scene.location) lines.push(`**场景**: ${scene.location}`);
  if (scene.emotionTone) lines.push(`**情绪基调**: ${scene.emotionTone}`);
  lines.push("", "---", "", `**${name}概念图提示词:**`, "", prompt);
  return lines.join("\n");
}

/** Null when the scene has no prompt for that grid. */
export function sceneConceptNode(tag: string, scene: ScriptScene, grid: ConceptGrid = 25, random: RandomPair = mathRandomPair): TextNodeSpec | null {
  const prompt = conceptPromptOf(scene, grid);
  if (!prompt.trim()) return null;
  const place = scene.location || `SCENE ${scene.sceneNumber}`;
  return {
    ...scatteredPlace(random),
    width: 360,
    height: 320,
    nodeName: `${tag} S${scene.sceneNumber} ${place}`,
    text: sceneConceptMarkdown(scene, grid, prompt),
    prompt,
  };
}

export function sceneShotMarkdown(sceneNumber: number, content: string): string {
  return ["## 🎬 镜头提示词", "", `**场次**: SCENE ${sceneNumber}`, "", "---", "", content.trim()].join("\n");
}

export function sceneShotNode(tag: string, sceneNumber: number, content: string, random: RandomPair = mathRandomPair): TextNodeSpec {
  return {
    ...scatteredPlace(random),
    width: 360,
    height: 200,
    nodeName: `${tag} S${sceneNumber} 镜头`,
    text: sceneShotMarkdown(sceneNumber, content),
    prompt: content.trim(),
  };
}

/** The text node's own defaults: it has none besides what `createNode` gives every node. */
export const TEXT_NODE_DEFAULT_SETTINGS: Readonly<Record<string, unknown>> = Object.freeze({});

/** The node records for the specs, named as given (no number added). */
export function textNodesFrom(specs: readonly TextNodeSpec[], generateId: () => string): NodeRecord[] {
  return specs.map((s) => {
    const node = createNode(generateId(), TEXT_NODE_TYPE, s.x, s.y, s.nodeName, { ...TEXT_NODE_DEFAULT_SETTINGS, text: s.text });
    return { ...node, width: s.width, height: s.height, prompt: s.prompt };
  });
}
