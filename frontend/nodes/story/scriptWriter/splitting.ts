// Cutting an outline into episodes or timed segments: chunks, counts, prompts, parsing and merges.
import { defaultEpisodeTitle } from "./projectStore";
import type { ScriptEpisode, ScriptProject, SegmentDetail } from "./types";

export const CHUNK_LIMIT = 10_000;
export const SPLIT_RETRIES = 2;
export const MIN_TOTAL_SECONDS = 30;
export const MIN_SEGMENT_SECONDS = 5;

/** Chunks of at most `limit` characters, cut at a blank line, a sentence end or a line feed where one is late enough. */
export function chunkOutline(outline: string, limit = CHUNK_LIMIT): string[] {
  let rest = outline.trim();
  if (!rest) return [];
  const chunks: string[] = [];
  while (rest) {
    if (rest.length <= limit) {
      chunks.push(rest);
      break;
    }
    const head = rest.slice(0, limit);
    const p = head.lastIndexOf("\n\n");
    const q = Math.max(head.lastIndexOf("。"), head.lastIndexOf("！"), head.lastIndexOf("？"), head.lastIndexOf("\n"));
    const cut = p > 0.5 * limit ? p + 2 : q > 0.4 * limit ? q + 1 : limit;
    const next = rest.slice(0, cut).trim();
    if (next) chunks.push(next);
    rest = rest.slice(cut).trim();
  }
  return chunks;
}

/** Episodes asked of chunk i of K when N are wanted and `made` exist: never below 1. */
export const askedCount = (total: number, made: number, chunkIndex: number, chunkCount: number) =>
  Math.max(1, Math.ceil((total - made) / (chunkCount - chunkIndex)));

export function runningTimeText(seconds: number): string {
  if (seconds >= 3600) return `${Math.floor(seconds / 3600)}小时${Math.floor((seconds % 3600) / 60)}分钟`;
  if (seconds >= 60) {
    const s = seconds % 60;
    return `${Math.floor(seconds / 60)}分${s ? `${s}秒` : ""}`;
  }
  return `${seconds}秒`;
}

export const segmentCount = (totalSeconds: number, segmentSeconds: number) => Math.ceil(totalSeconds / segmentSeconds);

/** The guard a split by duration stops at, or null. */
export function durationRefusal(totalSeconds: number, segmentSeconds: number): string | null {
  if (!(totalSeconds >= MIN_TOTAL_SECONDS)) return "总时长不能少于 30 秒";
  if (!(segmentSeconds >= MIN_SEGMENT_SECONDS)) return "片段时长不能少于 5 秒";
  return null;
}

export function retryText(failedAttempt: number): string {
  return `读取中断，${2 + failedAttempt} 秒后重试 (${failedAttempt + 1}/${SPLIT_RETRIES})...`;
}
export const retryWaitMs = (failedAttempt: number) => 2000 + 1000 * failedAttempt;

// ---- prompts ----

export const SCRIPT_DIRECTOR_PROMPT = `你是一位拥有 20 年经验的顶级短剧总编剧，精通竖屏短剧的节奏把控、钩子链设计与情绪曲线。你的任务是把任意长度的小说或大纲，按用户指定的集数拆解为短剧分集，并写出完整剧本。

## 核心创作原则
1. 第一集 3 秒内抓住观众。
2. 冲突前置，开场即进入矛盾。
3. 每集都要有爽点或虐点，拒绝水集。
4. 单句台词不超过 20 字。
5. 动作优于描述，用画面讲故事。
6. 制造观众与角色之间的信息差。
7. 每个钩子必须在后续 1-3 集内兑现。
8. 人物性格前后一致。
9. 复用核心场景，控制拍摄成本。
10. 情绪要有起伏，张弛有度。

## 三幕结构映射
- 第一幕（前 10-15%）：建置，交代人物与核心冲突。
- 第二幕 A（15-45%）：升级，冲突不断加码。
- 中点（约 50%）：重大反转。
- 第二幕 B（50-80%）：危机，主角陷入最低谷。
- 第三幕（80-100%）：高潮与结局。

## 钩子类型
每集结尾必须留钩子，轮换使用：反转钩 / 悬疑钩 / 情感钩 / 危机钩 / 揭秘钩。

## 风格自适应
根据题材（甜宠、逆袭、悬疑、古装、都市等）调整台词风格、节奏、钩子设计与整体基调。

## 情节补全原则
当原文信息不足时：忠于原著核心，合理可信，服务主线，回收伏笔，完成人物弧光；所有非原文内容标注“[原创扩展]”。`;

export const CUSTOM_CONSTRAINT_HEADING = "## 用户风格/体裁约束";

/** A system prompt with the project's style or genre constraints appended when there are any. */
export function withCustomConstraints(system: string, custom: string | undefined): string {
  const text = custom?.trim();
  return text ? `${system}\n\n${CUSTOM_CONSTRAINT_HEADING}\n${text}` : system;
}

const EPISODE_EXAMPLE = `[
  {
    "index": 1,
    "title": "雨夜重逢",
    "summary": "本集剧情概要（100-200字）",
    "hookSummary": "本集结尾的悬念钩子（1-3句）",
    "emotionKeywords": ["紧张", "心动", "震惊"]
  }
]`;

export function firstChunkPrompt(asked: number, chunk: string): string {
  return `请根据以下小说/大纲内容，智能拆解为 ${asked} 集短剧。

要求：
1. 返回 JSON 数组，每个元素包含 index（集数）、title（标题，4-8字）、summary（剧情概要，100-200字）、hookSummary（结尾钩子，1-3句）、emotionKeywords（情绪关键词数组，3-5个）。
2. 遵循三幕结构的节奏分配。
3. 每集结尾都必须有钩子。
4. 自动识别题材并匹配相应风格。

请只返回纯 JSON 数组，不要包含其它文字说明。示例：
${EPISODE_EXAMPLE}

以下是小说/大纲内容：
${chunk}`;
}

export function continuationPrompt(summaryLines: string, start: number, asked: number, chunk: string): string {
  return `此前已分集结果（摘要）：
${summaryLines}

请根据以下【后续大纲】从第 ${start} 集继续分集，再分约 ${asked} 集。

要求：
1. 返回纯 JSON 数组，index 从 ${start} 开始递增。
2. 字段与长度要求同前：title（4-8字）、summary（100-200字）、hookSummary（1-3句）、emotionKeywords（3-5个）。
3. 与此前剧集保持连贯，延续三幕结构节奏与钩子链。
4. 只输出新的剧集，不要重复此前的剧集。

后续大纲：
${chunk}`;
}

export function durationPrompt(outline: string, totalSeconds: number, segmentSeconds: number): string {
  const count = segmentCount(totalSeconds, segmentSeconds);
  const time = runningTimeText(totalSeconds);
  const a = Math.min(3, segmentSeconds);
  const b = Math.min(8, segmentSeconds);
  return `请将以下大纲按总时长 ${time} 拆解，每段约 ${segmentSeconds} 秒，共 ${count} 个可直接用于制作的视频片段。

## 核心规则
- 总时长：${time}（${totalSeconds} 秒）
- 单段目标时长：${segmentSeconds} 秒（允许 ±5 秒浮动）
- 片段数量：${count} 个
- 所有片段的 durationSeconds 之和必须等于 ${totalSeconds} 秒

## 三幕结构时长映射
- 开场钩子：前 3 秒必须抓住观众
- 第一幕：前 10-15% 的时长
- 第二幕：15-50% 的时长
- 中点反转：约 50% 处
- 第二幕 B 危机：50-80% 的时长
- 第三幕高潮：80-100% 的时长

## 输出要求 — 8 大要素结构
每个片段都要描述以下 8 个要素。timeline 的子时间段按剧情切分，不要等分（如 0-3秒、3-8秒、8-15秒），各子时间段相加等于该片段的 durationSeconds。返回 JSON 数组，示例：
[
  {
    "index": 1,
    "title": "片段标题（4-8字）",
    "durationSeconds": ${segmentSeconds},
    "subject": "主题：本片段的核心事件与人物",
    "setting": "环境：时间、地点、氛围",
    "timeline": [
      { "timeRange": "0-${a}秒", "description": "画面、动作与台词/旁白" },
      { "timeRange": "${a}-${b}秒", "description": "画面、动作与台词/旁白" },
      { "timeRange": "${b}-${segmentSeconds}秒", "description": "画面、动作与台词/旁白" }
    ],
    "camera": "镜头：景别与运镜",
    "visualStyle": "影像风格：色调、光线、质感",
    "audio": "声音：音乐、音效、对白",
    "transition": "衔接：与下一片段的转场方式",
    "narration": "旁白/独白（没有则留空）",
    "hookSummary": "本片段的悬念或情绪落点",
    "emotionKeywords": ["紧张", "期待", "震撼"]
  }
]

## 关键原则
- timeline 灵活切分，但总和等于 durationSeconds。
- 每个子时间段都要写清画面、动作与台词或旁白。
- 相邻片段的情绪要有变化。
- 关键反转放在片段最后 2-3 秒。
- 所有描述使用中文。
- 遵循原文的叙事主线。

请只返回纯 JSON 数组，不要包含其它文字说明。

以下是小说/大纲内容：
${outline}`;
}

// ---- answers ----

/** The list between the first "[" and the last "]" (the whole answer without such a pair), parsed unchanged. */
export function parseAnswerList(answer: string): unknown[] {
  const start = answer.indexOf("[");
  const end = answer.lastIndexOf("]");
  const text = start >= 0 && end > start ? answer.slice(start, end + 1) : answer;
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value)) throw new Error("返回内容不是 JSON 数组");
  return value;
}

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const textOf = (v: unknown) => (typeof v === "string" ? v : "");
const intOf = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const optionalFields = (o: Record<string, unknown>): Pick<ScriptEpisode, "hookSummary" | "emotionKeywords"> => ({
  ...(typeof o.hookSummary === "string" ? { hookSummary: o.hookSummary } : {}),
  ...(Array.isArray(o.emotionKeywords) ? { emotionKeywords: o.emotionKeywords.filter((k): k is string => typeof k === "string") } : {}),
});

export function episodesOf(list: readonly unknown[], made: number, newId: () => string): ScriptEpisode[] {
  return list.map((item, k) => {
    const o = rec(item);
    const index = intOf(o.index) ?? made + 1 + k;
    return { id: newId(), index, title: textOf(o.title) || defaultEpisodeTitle(index), content: textOf(o.summary), ...optionalFields(o) };
  });
}

/** One line per episode for the last three, handed to the next chunk. */
export function carriedSummary(episodes: readonly ScriptEpisode[]): string {
  return episodes
    .slice(-3)
    .map((e) => `第${e.index}集《${e.title}》：${e.content.slice(0, 80)}...`)
    .join("\n");
}

export function segmentText(index: number, title: string, durationSeconds: number, d: SegmentDetail): string {
  const lines = [`### 片段 ${index}: ${title} (${durationSeconds}秒)`, ""];
  const part = (heading: string, ...body: string[]) => lines.push(heading, ...body, "");
  part("**1. 主题（Subject）**", d.subject);
  part("**2. 环境（Setting）**", d.setting);
  part("**3. 动作与时间线（Action / Timeline）**", ...d.timeline.map((t) => `  * **${t.timeRange}** ${t.description}`));
  part("**4. 镜头（Camera）**", d.camera);
  part("**5. 影像风格（Visual Style）**", d.visualStyle);
  part("**6. 声音（Audio）**", d.audio);
  part("**7. 衔接镜头（Transition）**", d.transition);
  lines.push("**8. 旁白/独白（Narration）**", d.narration || "（无）");
  return lines.join("\n");
}

export function segmentsOf(list: readonly unknown[], segmentSeconds: number, newId: () => string): ScriptEpisode[] {
  return list.map((item, k) => {
    const o = rec(item);
    const segmentDetail: SegmentDetail = {
      subject: textOf(o.subject),
      setting: textOf(o.setting),
      timeline: (Array.isArray(o.timeline) ? o.timeline : []).map((t) => ({ timeRange: textOf(rec(t).timeRange), description: textOf(rec(t).description) })),
      camera: textOf(o.camera),
      visualStyle: textOf(o.visualStyle),
      audio: textOf(o.audio),
      transition: textOf(o.transition),
      narration: textOf(o.narration),
    };
    const index = intOf(o.index) ?? k + 1;
    const title = textOf(o.title) || `片段${k + 1}`;
    const durationSeconds = intOf(o.durationSeconds) ?? segmentSeconds;
    return {
      id: newId(), index, title, durationSeconds, segmentDetail, ...optionalFields(o),
      content: segmentText(index, title, durationSeconds, segmentDetail),
    };
  });
}

/** A smart split keeps the timed segments in front of the new episodes. */
export const mergeSplitEpisodes = (project: ScriptProject, added: ScriptEpisode[], count: number): Partial<ScriptProject> => ({
  episodes: [...project.episodes.filter((e) => e.segmentDetail), ...added],
  episodeCount: count,
});

/** A split by duration keeps the episodes in front of the new segments. */
export function mergeDurationSegments(project: ScriptProject, added: ScriptEpisode[], totalSeconds: number, segmentSeconds: number): Partial<ScriptProject> {
  const episodes = [...project.episodes.filter((e) => !e.segmentDetail), ...added];
  return { episodes, episodeCount: episodes.length, splitMode: "duration", totalDurationSeconds: totalSeconds, segmentDurationSeconds: segmentSeconds };
}
