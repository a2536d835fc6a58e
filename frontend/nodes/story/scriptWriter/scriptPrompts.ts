// The prompts of episode scripts, scene concept prompts and the style assistant.
import type { ConceptGrid, ScriptEpisode, ScriptProject, ScriptScene, StyleTag } from "./types";

export const EXPAND_SYSTEM_PROMPT =
  "你是一位专业影视编剧和分镜导演。请将剧集概述扩写为专业分镜剧本。以原文为主，适当创作，绝不篡改原意。输出格式必须包含 SCENE [编号] 标记的场次。";

const RULE = "━━━━━━━━━━━━━━━━━━━━";

export function expandPrompt(project: ScriptProject, episode: ScriptEpisode): string {
  const total = project.episodes.length;
  return `你是一位专业的影视编剧和分镜导演，请将下面的剧集概述扩写为专业的分镜剧本。

## 背景信息
**完整大纲**：
${project.outline.slice(0, 6000)}

**当前集数**：第 ${episode.index} 集 / 共 ${total} 集「${episode.title}」

**本集概述**：
${episode.content}

## 扩写要求
1. 以原文为主，适当创作，绝不篡改原意。
2. 先确定题材、基调、节奏与视觉基调。
3. 每当空间、时间或视角发生变化时切分场次。
4. 每个场次都包含【景别】、【场景】、【人物】，以及“△”开头的舞台指示和角色台词。

## 输出格式
${RULE}
SCENE [编号]
${RULE}
【景别】[起始景别] → [结束景别]（镜头运动描述）
【场景】[内景/外景] - [具体地点] - [时间段]
【人物】[本场出现的角色]

△ 舞台指示（动作、环境、镜头画面）
角色名：（情绪/状态标注）台词内容。
△ 舞台指示……

**景别对照**：大远景 ELS / 远景 LS / 全景 FS / 中景 MS / 中近景 MCU / 近景 CU / 特写 ECU / 大特写 BCU
**运镜对照**：推 Push in / 拉 Pull out / 摇 Pan / 俯摇 Tilt down / 仰摇 Tilt up / 移 Dolly / 跟 Follow / 升 Crane up / 降 Crane down / 甩 Whip pan / 环绕 Orbit / 手持 Handheld / 斯坦尼康 Steadicam / 焦点转移 rack focus

请直接输出扩写结果，使用中文。`;
}

export function fullEpisodePrompt(project: ScriptProject, episode: ScriptEpisode): string {
  const n = episode.index;
  const summary = episode.content.trim() ? `\n本集剧情概要：${episode.content}` : "";
  return `请根据以下信息，生成第 ${n} 集的完整短剧剧本。

总集数：${project.episodes.length} 集
本集标题：${episode.title}${summary}

请严格按照以下格式输出：

${RULE}
【第 ${n} 集】「${episode.title}」
预估时长：X 分钟 ｜ 情绪曲线：（低开高走 / 高开低走 / 持续紧张 / 先甜后虐）
本集功能：（建置 / 升级 / 反转 / 高潮 / 收束）
${RULE}

▎场次 1
【场景】内景/外景 - 地点 - 时间
【画面】画面描述
【镜头】景别与运镜
角色A：（表情/动作描述）“台词”
【动作】动作描述
【BGM/音效】音乐与音效

---

▎场次 2
……

🪝【本集钩子】本集结尾的悬念
📌【本集核心冲突】本集的核心矛盾
🎭【本集情绪关键词】3-5 个关键词
🔗【与下集衔接】与下一集的衔接方式

以下是完整大纲：
${project.outline}`;
}

// ---- concept prompts ----

interface GridTexts {
  label: string;
  structure: string;
  length: string;
}

export const CONCEPT_GRIDS: Readonly<Record<ConceptGrid, GridTexts>> = {
  4: { label: "4宫格（2×2）", structure: "4格结构：开场·空间 → 推进·主体 → 冲突·张力 → 收束·氛围", length: "150-350字" },
  6: { label: "6宫格（2×3）", structure: "6格结构：开场 → 环境纵深 → 主体登场 → 情绪推进 → 高潮 → 收束", length: "250-450字" },
  9: { label: "9宫格（3×3）", structure: "9格结构：三行叙事——开场·空间建立；推进·主体与冲突；收束·氛围凝结", length: "300-600字" },
  25: { label: "25宫格（5×5）", structure: "5行结构：开场·空间建立 → 推进·环境纵深 → 聚焦·主体登场 → 深入·情绪张力 → 收束·氛围凝结", length: "400-800字" },
};

export const CONCEPT_FIELD: Readonly<Record<ConceptGrid, "conceptPrompt" | "conceptPrompt4" | "conceptPrompt6" | "conceptPrompt9">> = {
  4: "conceptPrompt4", 6: "conceptPrompt6", 9: "conceptPrompt9", 25: "conceptPrompt",
};

export const PENCIL_DEFAULT = "默认风格为纯黑白灰铅笔素描草图风格。";

/**
 * `style` is the tag the user chose (null when none matched); `chosen` says whether a style id other
 * than "auto" was given: a given id naming no tag carries neither the style lines nor the pencil default.
 */
export function conceptSystemPrompt(grid: ConceptGrid, chosen: boolean): string {
  const g = CONCEPT_GRIDS[grid];
  return `你是分镜概念图提示词专家，擅长把场次描述转化为${g.label}分镜概念图的生成提示词。${chosen ? "" : PENCIL_DEFAULT}

要求：
1. 每个场次生成一条完整的提示词，写成一段连贯的文字。
2. ${g.structure}
3. 把景别术语转化为具体的画面描述。
4. 把声音与对白转化为视觉语言。
5. 长度：${g.length}（中文字符）。
6. 各格描述之间用中文分号“；”连接。

必须返回严格的 JSON：{"emotionTone": "情绪基调", "conceptPrompt": "提示词"}
只返回JSON，不要其他文字。`;
}

export function conceptUserPrompt(scene: ScriptScene, episode: ScriptEpisode, grid: ConceptGrid, style: StyleTag | null): string {
  const base = `请为以下场次生成${CONCEPT_GRIDS[grid].label}分镜概念图提示词：

**场次**: SCENE ${scene.sceneNumber}
**景别**: ${scene.shotSize || "未指定"}
**场景**: ${scene.location || "未指定"}
**人物**: ${scene.characters || "无"}

**场次详细内容**:
${scene.content}

**所属集数背景**:
${episode.title}
${episode.content.slice(0, 1000)}`;
  if (!style) return base;
  return `${base}

**用户选择的概念图风格**：${style.label}
风格提示词：${style.prompt}
请在生成提示词时融入此风格特征，替代默认的纯黑白灰铅笔风格。将风格要素自然融入${grid}格叙事描述中。`;
}

// ---- style assistant ----

export const STYLE_ASSISTANT_PROMPT = `你是一位 AI 绘画风格顾问。根据用户的描述，给出一个绘画风格标签。
只返回一个 JSON 对象，不要其他文字：{"label": "2-4 个汉字的简短中文风格名", "prompt": "英文绘画关键词，涵盖风格、光线、色调与质感，用逗号分隔，40-80 个词"}`;
