// Pure rules of the video input and video analysis nodes: frame times, what counts as a video,
// the analysis request's texts, reading the model's answer and turning it into storyboard shots.
import { cutJsonObject } from "../../chat/chatStream";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../canvas/types";
import type { StoryboardShot } from "../storyboard-node/shots";

/** Frames at 0, 0.5, 1.0 … s while below the duration. */
export function autoFrameTimes(duration: number): number[] {
  const times: number[] = [];
  if (!(duration > 0) || !Number.isFinite(duration)) return times;
  for (let i = 0; i * 0.5 < duration; i++) times.push(i * 0.5);
  return times;
}

/** n = min(30, ceil(duration)) evenly spaced frames from 0. */
export function smartFrameTimes(duration: number): number[] {
  if (!(duration > 0) || !Number.isFinite(duration)) return [];
  const n = Math.min(30, Math.ceil(duration));
  return Array.from({ length: n }, (_, i) => (i * duration) / n);
}

export interface VideoFrame {
  url: string;
  time: number;
}

export const sameFrame = (a: VideoFrame, b: VideoFrame): boolean => a.time === b.time && a.url === b.url;

/** A click toggles the frame; a Shift-click adds every frame from the last clicked index to this one. */
export function nextSelection(
  frames: readonly VideoFrame[], selected: readonly VideoFrame[], index: number, shift: boolean, lastIndex: number | undefined,
): VideoFrame[] {
  const frame = frames[index];
  if (!frame) return [...selected];
  if (shift && lastIndex !== undefined && frames[lastIndex]) {
    const out = [...selected];
    const [from, to] = lastIndex <= index ? [lastIndex, index] : [index, lastIndex];
    for (let i = from; i <= to; i++) if (!out.some((f) => sameFrame(f, frames[i]!))) out.push(frames[i]!);
    return out;
  }
  return selected.some((f) => sameFrame(f, frame)) ? selected.filter((f) => !sameFrame(f, frame)) : [...selected, frame];
}

const VIDEO_HINTS = [".mp4", ".webm", ".mov"];

/** A content the analysis accepts from an image input node not marked as video. */
export function imageInputHoldsVideo(content: string): boolean {
  return content.startsWith("data:video") || VIDEO_HINTS.some((h) => content.includes(h)) || content.includes("force_video_display=true");
}

/** The analysis node's source: a video input, or an image input showing a video. */
export function isVideoSourceNode(node: NodeRecord): boolean {
  if (node.type === "video-input") return true;
  if (node.type !== "input-image" || !node.content) return false;
  return node.settings.mediaType === "video" || imageInputHoldsVideo(node.content) || node.content.startsWith("blob:");
}

/** The name the analysis node shows for its source. */
export function sourceVideoName(node: NodeRecord): string {
  if (node.type === "video-input") return node.videoFileName || "未命名视频";
  if (node.videoFileName) return node.videoFileName;
  if (node.nodeName) return node.nodeName;
  const hinted = (text: string) => VIDEO_HINTS.some((h) => text.includes(h));
  if (node.prompt && hinted(node.prompt)) return node.prompt;
  if (node.content && hinted(node.content) && node.content.includes("/")) return node.content.split("/").pop() || "来自图片输入节点";
  return "来自图片输入节点";
}

export const DEFAULT_ANALYSIS_MODEL = "gemini-3-pro";

/** The chosen model id of an analysis node. */
export function analysisModelId(settings: Readonly<Record<string, unknown>>): string {
  const pick = (v: unknown) => (typeof v === "string" && v !== "" ? v : "");
  return pick(settings.chatModel) || pick(settings.model) || DEFAULT_ANALYSIS_MODEL;
}

/** The Chat entry a run uses: the chosen one, else "gemini-3-pro", else the first Chat entry. */
export function analysisConfig(configs: readonly ModelConfig[], id: string): ModelConfig | undefined {
  const chats = configs.filter((c) => c.type === "Chat");
  return chats.find((c) => c.id === id) ?? chats.find((c) => c.id === DEFAULT_ANALYSIS_MODEL) ?? chats[0];
}

export const ANALYSIS_SYSTEM_PROMPT = `你是一名专业的游戏买量广告视频拆解专家，同时也是一名 AI 视觉导演。你有两项任务：
1. 视觉拆解：逐个镜头分析运镜（推、拉、摇、移、跟等）、画面动态以及人物之间的关系；
2. 音频提取：提取视频的旁白/配音文案。
请按时间顺序把视频拆分为若干关键场景，只输出 JSON，不要使用 Markdown 代码块，格式如下：
{
  "voiceover_script": [
    { "time_range": "00:00-00:03", "text": "旁白文案" }
  ],
  "scenes": [
    {
      "scene_id": 1,
      "time_range": "00:00-00:03",
      "visual_analysis": {
        "camera_movement": "镜头缓慢推近",
        "subject_dynamics": "主角拔剑冲向怪物",
        "atmosphere": "紧张、史诗感"
      },
      "prompts": {
        "jimeng_prompt": "即梦绘画提示词",
        "mj_prompt": "Midjourney prompt"
      }
    }
  ]
}`;

/** The user text: the custom prompt with the closing request, or the default request. */
export function analysisUserText(customPrompt: unknown): string {
  const custom = typeof customPrompt === "string" ? customPrompt.trim() : "";
  return custom ? `${custom}\n\n请基于上述要求拆解该视频，并严格按JSON格式输出拆解报告。` : "请分析这段视频。请严格按JSON格式输出拆解报告。";
}

export function analysisBody(model: string, videoUrl: string, customPrompt: unknown): Record<string, unknown> {
  return {
    model,
    messages: [
      { role: "system", content: ANALYSIS_SYSTEM_PROMPT },
      { role: "user", content: [{ type: "text", text: analysisUserText(customPrompt) }, { type: "image_url", image_url: { url: videoUrl } }] },
    ],
    stream: false,
  };
}

const record = (v: unknown): Record<string, unknown> | null => (v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

function contentText(content: unknown): string {
  if (Array.isArray(content)) return content.map((p) => text(record(p)?.text)).join("");
  return text(content);
}

/** The answer text of a non-streamed reply, in the order the relays put it. */
export function analysisAnswerText(reply: unknown): string {
  const r = record(reply) ?? {};
  const data = record(r.data) ?? {};
  const firstContent = (holder: Record<string, unknown>): unknown => {
    const choices = Array.isArray(holder.choices) ? holder.choices : [];
    return record(record(choices[0])?.message)?.content;
  };
  for (const candidate of [firstContent(r), firstContent(data), r.content, data.content]) {
    const t = contentText(candidate);
    if (t) return t;
  }
  return "";
}

export interface AnalysisKeyframe {
  type: "prev" | "current" | "next";
  time: number;
  description: string;
  mj_prompt: string;
  jimeng_prompt: string;
}

export interface AnalysisResult {
  scene_index: number;
  time_range: string;
  keyframes: AnalysisKeyframe[];
  global_tags: { style: string[]; camera: string[]; color: string[] };
}

export interface VoiceoverLine {
  time_range: string;
  text: string;
}

export interface ParsedAnalysis {
  results: AnalysisResult[];
  voiceover: VoiceoverLine[];
}

/** Drops the fences, parses from the first "{" to the last "}", and makes one result per scene. */
export function parseAnalysisAnswer(answer: string): ParsedAnalysis {
  const unfenced = answer.trim().replace(/^```(?:json)?\n?/i, "").replace(/\n?```$/, "");
  const json = cutJsonObject(unfenced);
  if (json === null) {
    let message = "未找到 JSON";
    try {
      JSON.parse(unfenced);
    } catch (e) {
      message = e instanceof Error ? e.message : String(e);
    }
    throw new Error(`解析 AI 响应失败: ${message}`);
  }
  const parsed = record(json) ?? {};
  const scenes = Array.isArray(parsed.scenes) ? parsed.scenes : [];
  const results = scenes.map((s, i): AnalysisResult => {
    const scene = record(s) ?? {};
    const visual = record(scene.visual_analysis) ?? {};
    const prompts = record(scene.prompts) ?? {};
    const camera = text(visual.camera_movement);
    const atmosphere = text(visual.atmosphere);
    const index = typeof scene.scene_id === "number" ? scene.scene_id : Number(scene.scene_id) || i + 1;
    return {
      scene_index: index,
      time_range: text(scene.time_range),
      keyframes: [{
        type: "current", time: 0, description: `${camera} ${text(visual.subject_dynamics)}`.trim(),
        mj_prompt: text(prompts.mj_prompt), jimeng_prompt: text(prompts.jimeng_prompt),
      }],
      global_tags: { style: atmosphere ? [atmosphere] : [], camera: camera ? [camera] : [], color: [] },
    };
  });
  const voiceover = (Array.isArray(parsed.voiceover_script) ? parsed.voiceover_script : []).map((v) => {
    const line = record(v) ?? {};
    return { time_range: text(line.time_range), text: text(line.text) };
  });
  return { results, voiceover };
}

/** The "current" keyframe, else the first. */
export const currentKeyframe = (r: AnalysisResult): AnalysisKeyframe | undefined => r.keyframes.find((k) => k.type === "current") ?? r.keyframes[0];

/** Draft shots of a storyboard made from analysis results. */
export function draftShotsFromAnalysis(results: readonly AnalysisResult[], now: number): StoryboardShot[] {
  return results.map((r, i) => {
    const key = currentKeyframe(r);
    const style = r.global_tags?.style?.[0];
    const camera = r.global_tags?.camera?.[0];
    return {
      id: `shot-${now}-${i}`,
      scene_index: i + 1,
      time_range: r.time_range || "",
      image_url: "",
      description: key?.description ?? "",
      prompt: key?.mj_prompt || key?.jimeng_prompt || "",
      camera: camera ?? "",
      tags: [style, camera].filter((t): t is string => !!t),
      status: "draft",
    };
  });
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where the generation pair made from an MJ prompt goes, beside the analysis node. */
export function mjPairBoxes(node: Box): { generator: Box; preview: Box } {
  const right = node.x + node.width + 100;
  const middle = node.y + node.height / 2;
  return {
    generator: { x: right - 180, y: middle - 170, width: 360, height: 340 },
    preview: { x: right + 200, y: middle - 130, width: 320, height: 260 },
  };
}

export const KEYFRAME_LABELS: Readonly<Record<string, string>> = { prev: "上一帧", current: "当前帧", next: "下一帧" };

/** A selected or extracted frame within 0.1 s of the time; selected frames first. */
export function frameNear(time: number, selected: readonly VideoFrame[], frames: readonly VideoFrame[]): VideoFrame | undefined {
  return [...selected, ...frames].find((f) => Math.abs(f.time - time) <= 0.1);
}
