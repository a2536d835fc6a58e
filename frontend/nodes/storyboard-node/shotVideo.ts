// Shot videos per provider family: the prompt, the request of each family as one ordered table of
// pure builders, where its task is polled, and how a poll answer reads. Nothing here sends.
import type { ModelConfig } from "../../common/modelConfig";
import { BACKUP_BASE_URL, DEFAULT_BASE_URL, OPENAI_API_HOST } from "../../generation/endpoints";
import {
  getDefaultDurationForModel, getSeedanceTaskPath, isGrokVideoModel, isHailuoModel, isKlingO1Model, isSeedanceModel, isVeoFastModel,
  isVeoModel, isVeoProModel, isWan26Model, isWan26OfficialModel,
} from "../../generation/modelFamilies";
import { parseSeedanceTaskStatus } from "../../generation/seedanceStatus";
import { statusIs } from "../../generation/taskReplies";
import { SHOT_DEFAULTS, type StoryboardShot } from "./shots";

export const POLL_INTERVAL_MS = 6000;
/** 1600 s at one poll every 6 s. */
export const LAST_POLL_ATTEMPT = 267;
export const TIMEOUT_MESSAGE = "生成超时（1600秒）";
export const LOG_TAG = "[分镜表]";

/** The shot's prompt: prompt or description, its tags, its camera movement. */
export function shotPrompt(shot: StoryboardShot): string {
  let text = shot.prompt || shot.description || "";
  if (Array.isArray(shot.tags) && shot.tags.length > 0) text += ", " + shot.tags.join(", ");
  if (shot.camera) text += ", " + shot.camera + " camera movement";
  return text;
}

/** The shot's model entry: its own, else "sora-2", else the first Video entry; undefined when not a Video entry. */
export function shotModelEntry(shot: StoryboardShot, configs: readonly ModelConfig[]): ModelConfig | undefined {
  const videos = configs.filter((c) => c.type === "Video");
  const id = shot.model || videos.find((c) => c.id === SHOT_DEFAULTS.model)?.id || videos[0]?.id || SHOT_DEFAULTS.model;
  return videos.find((c) => c.id === id);
}

const trimSlash = (url: string) => url.replace(/\/+$/, "");
const isBackupRelay = (base: string) => base.includes("t8star") || base.startsWith(BACKUP_BASE_URL);

export interface ShotTarget {
  modelId: string;
  modelName: string;
  apiKey: string;
  baseUrl: string;
}

/**
 * Where the shot's requests go. The backup relay does not serve Hailuo; moving to the default
 * relay is only safe with the global key, which that relay issued, never with the entry's own.
 */
export function shotTarget(entry: ModelConfig, globalApiKey: string): ShotTarget | null {
  const apiKey = entry.key || globalApiKey;
  if (!apiKey) return null;
  let baseUrl = trimSlash(entry.url.trim() || DEFAULT_BASE_URL);
  if (isHailuoModel(entry.id) && isBackupRelay(baseUrl) && !entry.key) baseUrl = trimSlash(DEFAULT_BASE_URL);
  return { modelId: entry.id, modelName: entry.modelName, apiKey, baseUrl };
}

/** The references in sending order, and whether they are first and last frames. */
export function shotReferences(shot: StoryboardShot): { refs: string[]; frameMode: boolean } {
  if (shot.enableFrames && (shot.startFrame || shot.endFrame)) {
    return { refs: [shot.startFrame, shot.endFrame].filter((f): f is string => !!f), frameMode: true };
  }
  return { refs: shot.image_url ? [shot.image_url] : [], frameMode: false };
}

/** "15s" → 15; anything unreadable is 8. */
export function durationNumber(text: string): number {
  const n = parseInt(text.replace("s", ""), 10);
  return Number.isNaN(n) ? 8 : n;
}

/** What every family builds its request from. */
export interface ShotRequest {
  modelId: string;
  modelName: string;
  baseUrl: string;
  prompt: string;
  refs: string[];
  frameMode: boolean;
  ratio: string;
  resolution: string;
  duration: number;
  shot: StoryboardShot;
  /** The uploaded audio of a Wan 2.6 shot. */
  audioUrl?: string;
}

export function shotRequest(shot: StoryboardShot, target: ShotTarget, refs: string[], frameMode: boolean): ShotRequest {
  return {
    modelId: target.modelId, modelName: target.modelName, baseUrl: target.baseUrl, prompt: shotPrompt(shot), refs, frameMode, shot,
    ratio: shot.ratio || SHOT_DEFAULTS.ratio, resolution: shot.resolution || SHOT_DEFAULTS.resolution,
    duration: durationNumber(shot.duration || getDefaultDurationForModel(target.modelId)),
  };
}

export type ShotBody =
  | { kind: "json"; value: Record<string, unknown> }
  /** Multipart: text fields, and the reference sent twice as a file. */
  | { kind: "multipart"; fields: Record<string, string>; ref?: string };

export interface ShotFamily {
  name: "grok" | "seedance" | "veo" | "hailuo" | "wan26" | "kling-o1" | "sora";
  takes(req: Pick<ShotRequest, "modelId" | "baseUrl">): boolean;
  submitUrl(req: ShotRequest): string;
  /** Throws the text the history item shows when the shot cannot be sent. */
  body(req: ShotRequest): ShotBody;
  pollUrl(baseUrl: string, modelId: string, taskId: string): string;
  /** How its poll answers read. */
  reading: "seedance" | "wan-official" | "common";
}

const json = (value: Record<string, unknown>): ShotBody => ({ kind: "json", value });
const auto = (v: string) => v === "Auto";
const isOfficialOpenAi = (base: string) => base.includes(OPENAI_API_HOST);
const V2 = "/v2/videos/generations";
const enc = encodeURIComponent;

function veoModel(req: ShotRequest): string {
  const pro = isVeoProModel(req.modelId);
  const k4 = req.resolution === "4K";
  if (isVeoFastModel(req.modelId)) return "veo3.1-fast";
  if (req.frameMode && req.refs.length > 0) return pro ? (k4 ? "veo3.1-pro-4k" : "veo3.1-pro") : k4 ? "veo3.1-4k" : "veo3.1";
  if (req.refs.length > 0) {
    if (pro && req.refs.length === 1) return k4 ? "veo3.1-pro-4k" : "veo3.1-pro";
    return k4 ? "veo3.1-components-4k" : "veo3.1-components";
  }
  if (k4) return pro ? "veo3.1-pro-4k" : "veo3.1-components-4k";
  return pro ? "veo3.1-pro" : "veo3.1-components";
}

/** "16:9" and "9:16" stay; any other w:h is the wider or the taller of the two. */
function veoAspect(ratio: string): string {
  if (ratio === "16:9" || ratio === "9:16") return ratio;
  const [w, h] = ratio.split(":").map(Number);
  return w !== undefined && h !== undefined && h > 0 && w / h > 1 ? "16:9" : "9:16";
}

const SEEDANCE_RESOLUTIONS: Readonly<Record<string, string>> = { "480P": "480p", "720P": "720p", "1080P": "1080p" };

function wanResolution(req: ShotRequest): string {
  return req.shot.resolution || req.shot.wan26Resolution || "720P";
}

/** The Kling O1 duration: a base reference video's segment length, else the shot's duration. */
function klingDuration(req: ShotRequest): string {
  const seg = req.shot.klingVideoSegment;
  if (req.shot.klingVideoUrl && (req.shot.klingVideoReferType ?? "base") === "base" && seg) return String(Math.round(seg.endTime - seg.startTime));
  return String(req.duration);
}

/** The families in matching order; Sora last, serving every model no other family takes. */
export const SHOT_FAMILIES: readonly ShotFamily[] = [
  {
    name: "grok",
    takes: ({ modelId }) => isGrokVideoModel(modelId),
    submitUrl: (r) => r.baseUrl + V2,
    body: (r) => {
      const refs = r.refs.slice(0, 7);
      let prompt = r.prompt;
      if (refs.length > 0 && !prompt.trim()) prompt = refs.map((_, i) => `@img${i + 1}`).join(" ") + " ";
      const value: Record<string, unknown> = {
        model: r.modelName || "grok-video-3", prompt: prompt || "生成视频", ratio: auto(r.ratio) ? "3:2" : r.ratio,
        resolution: auto(r.resolution) ? "1080P" : r.resolution,
      };
      if (r.duration > 0) value.duration = r.duration;
      if (refs.length > 0) value.images = refs;
      return json(value);
    },
    pollUrl: (base, _m, id) => `${base}${V2}/${enc(id)}`,
    reading: "common",
  },
  {
    name: "seedance",
    takes: ({ modelId }) => isSeedanceModel(modelId),
    submitUrl: (r) => r.baseUrl + getSeedanceTaskPath(r.modelId),
    body: (r) => {
      const image = (url: string, role?: string) => ({ type: "image_url", image_url: { url }, ...(role ? { role } : {}) });
      const content: unknown[] = [{ type: "text", text: r.prompt }];
      if (r.refs.length >= 2) content.push(image(r.refs[0]!, "first_frame"), image(r.refs[1]!, "last_frame"));
      else if (r.refs.length === 1) content.push(image(r.refs[0]!));
      return json({
        model: r.modelName || "doubao-seedance-1-5-pro-251215", content, ratio: auto(r.ratio) ? "adaptive" : r.ratio,
        duration: Math.min(12, Math.max(4, r.duration)), resolution: SEEDANCE_RESOLUTIONS[r.resolution] ?? "720p", watermark: false, generate_audio: true,
      });
    },
    pollUrl: (base, modelId, id) => `${base}${getSeedanceTaskPath(modelId)}/${enc(id)}`,
    reading: "seedance",
  },
  {
    name: "veo",
    takes: ({ modelId }) => isVeoModel(modelId),
    submitUrl: (r) => r.baseUrl + V2,
    body: (r) => {
      r.refs.forEach((ref, i) => {
        if (!ref.startsWith("data:image/")) throw new Error(`图片 ${i + 1} 格式错误`);
      });
      const value: Record<string, unknown> = { model: veoModel(r), prompt: r.prompt, resolution: auto(r.resolution) ? "720P" : r.resolution };
      if (r.ratio && !auto(r.ratio)) value.aspect_ratio = veoAspect(r.ratio);
      if (r.resolution === "1080P") value.enable_upsample = true;
      value.enhance_prompt = false;
      value.images = r.refs;
      return json(value);
    },
    pollUrl: (base, _m, id) => `${base}${V2}/${enc(id)}`,
    reading: "common",
  },
  {
    name: "hailuo",
    takes: ({ modelId }) => isHailuoModel(modelId),
    submitUrl: (r) => r.baseUrl + "/minimax/v1/video_generation",
    body: (r) => {
      let resolution = auto(r.resolution) ? "768P" : r.resolution;
      if (r.frameMode && r.refs.length === 2 && !["768P", "1080P", "Auto"].includes(r.resolution)) resolution = "768P";
      const value: Record<string, unknown> = { model: r.modelName || "MiniMax-Hailuo-2.3", prompt: r.prompt };
      if (r.ratio && !auto(r.ratio)) value.aspect_ratio = r.ratio;
      value.duration = r.duration;
      value.resolution = resolution;
      if (r.refs[0]) value.first_frame_image = r.refs[0];
      if (r.refs.length === 2) value.last_frame_image = r.refs[1];
      return json(value);
    },
    pollUrl: (base, _m, id) => `${base}/v1/videos/${enc(id)}`,
    reading: "common",
  },
  {
    name: "wan26",
    takes: ({ modelId }) => isWan26Model(modelId),
    submitUrl: (r) => r.baseUrl + (isWan26OfficialModel(r.modelId) ? "/api/v1/services/aigc/video-generation/video-synthesis" : V2),
    body: (r) => {
      const mode = r.shot.wan26AudioConfig ?? "none";
      const multi = r.shot.wan26MultiShot ? { shot_type: "multi" } : {};
      const image = r.refs[0];
      if (isWan26OfficialModel(r.modelId)) {
        return json({
          model: r.modelName || "wan2.6-i2v-flash",
          input: { prompt: r.prompt, ...(image ? { img_url: image } : {}), ...(r.audioUrl ? { audio_url: r.audioUrl } : {}) },
          parameters: {
            resolution: wanResolution(r), prompt_extend: true, duration: r.duration, ...multi, ...(mode === "none" && !r.audioUrl ? { audio: false } : {}),
          },
        });
      }
      const sound = r.audioUrl ? { audio_url: r.audioUrl } : mode === "auto" ? { audio: true } : mode === "none" ? { audio: false } : {};
      return json({
        model: "wan2.6-i2v", prompt: r.prompt, resolution: wanResolution(r), prompt_extend: true, duration: r.duration, ...multi,
        images: image ? [image] : [], ...sound,
      });
    },
    pollUrl: (base, modelId, id) => (isWan26OfficialModel(modelId) ? `${base}/api/v1/tasks/${enc(id)}` : `${base}${V2}/${enc(id)}`),
    reading: "common",
  },
  {
    name: "kling-o1",
    takes: ({ modelId }) => isKlingO1Model(modelId),
    submitUrl: (r) => r.baseUrl + "/kling/v1/videos/omni-video",
    body: (r) => {
      const s = r.shot;
      const images = Array.isArray(s.klingImages) && s.klingImages.length > 0 ? s.klingImages.map((i) => i.url) : r.refs;
      const value: Record<string, unknown> = {
        model_name: "kling-video-o1", prompt: r.prompt, mode: "pro", aspect_ratio: auto(r.ratio) ? "16:9" : r.ratio, duration: klingDuration(r),
        image_list: images.map((image_url) => ({ image_url })),
        element_list: (s.klingSubjects ?? []).map((id) => ({ element_id: String(id) })),
      };
      if (s.klingVideoUrl) {
        value.video_list = [{ video_url: s.klingVideoUrl, refer_type: s.klingVideoReferType ?? "base", keep_original_sound: s.klingVideoKeepSound ?? "yes" }];
      }
      return json(value);
    },
    pollUrl: (base, _m, id) => `${base}/kling/v1/videos/omni-video/${enc(id)}`,
    reading: "common",
  },
  {
    name: "sora",
    takes: () => true,
    submitUrl: (r) => r.baseUrl + (isOfficialOpenAi(r.baseUrl) ? "/videos" : V2),
    body: (r) => {
      const ratio = r.ratio === "9:16" ? "9:16" : "16:9";
      const model = r.modelName || "sora-2";
      if (isOfficialOpenAi(r.baseUrl)) {
        return { kind: "multipart", fields: { model, prompt: r.prompt, size: ratio === "9:16" ? "720x1280" : "1280x720", seconds: String(r.duration) }, ref: r.refs[0] };
      }
      return json({ model, prompt: r.prompt, aspect_ratio: ratio, duration: String(r.duration), ...(r.refs[0] ? { images: [r.refs[0]] } : {}) });
    },
    pollUrl: (base, _m, id) => (isOfficialOpenAi(base) ? `${base}/videos/${enc(id)}` : `${base}/v1/videos/${enc(id)}`),
    reading: "common",
  },
];

export function shotFamilyOf(req: Pick<ShotRequest, "modelId" | "baseUrl">): ShotFamily {
  return SHOT_FAMILIES.find((f) => f.takes(req))!;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {});
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const firstText = (...values: unknown[]): string => values.map(text).find((v) => v !== "") ?? "";

/** The remote task id of a submission answer; "" when there is none. */
export function submittedTaskId(answer: unknown, family: ShotFamily, modelId: string): string {
  const a = obj(answer);
  const id = [obj(a.data).id, a.id, a.task_id, family.name === "wan26" && isWan26OfficialModel(modelId) ? obj(a.output).task_id : undefined].find(
    (v) => (typeof v === "string" && v !== "") || typeof v === "number",
  );
  return id === undefined ? "" : String(id);
}

export type PollReading =
  | { outcome: "done"; videoUrl: string }
  | { outcome: "failed"; message: string }
  /** `progress` is the answer's own, else the estimate from the attempt. */
  | { outcome: "running"; progress: number };

const estimate = (attempt: number) => Math.min(10 + 2 * attempt, 90);

function failureText(a: Obj, status: string): string {
  const data = obj(a.data);
  for (const v of [a.failReason, a.fail_reason, data.failReason, data.fail_reason, a.message, a.error]) {
    if (typeof v === "string" && v !== "") return v;
    if (v && typeof v === "object") {
      const m = (v as Obj).message;
      if (typeof m === "string" && m !== "") return m;
    }
  }
  return `任务失败: ${status}`;
}

function commonVideoUrl(a: Obj): string {
  const data = obj(a.data);
  const firstOf = (v: unknown) => (Array.isArray(v) ? obj(v[0]).url : undefined);
  return firstText(obj(a.content).video_url, data.output, a.output, data.video_url, data.url, a.video_url, a.url, firstOf(data.video), firstOf(a.video));
}

/** How one poll answer reads; status words in any letter case. */
export function readPollAnswer(answer: unknown, reading: ShotFamily["reading"], attempt: number): PollReading {
  const a = obj(answer);
  if (reading === "seedance") {
    const s = parseSeedanceTaskStatus(answer);
    if (s.terminal === "success" && s.videoUrl) return { outcome: "done", videoUrl: s.videoUrl };
    if (s.terminal === "failed") return { outcome: "failed", message: s.errorMsg || "生成失败" };
    return { outcome: "running", progress: estimate(attempt) };
  }
  if (reading === "wan-official") {
    const out = obj(a.output);
    const status = text(out.task_status);
    if (statusIs(status, "SUCCESS", "SUCCEEDED")) {
      const url = text(out.video_url);
      return url ? { outcome: "done", videoUrl: url } : { outcome: "failed", message: "未找到视频URL" };
    }
    if (statusIs(status, "FAILED", "FAILURE", "ERROR")) return { outcome: "failed", message: firstText(out.message, out.code) || String(out.code ?? "") || "生成失败" };
    return { outcome: "running", progress: estimate(attempt) };
  }
  const data = obj(a.data);
  const status = firstText(data.status, a.status, data.task_status, a.task_status);
  // "succeed" is Kling's own word for a finished task.
  if (statusIs(status, "SUCCESS", "SUCCEEDED", "SUCCEED", "FINISHED", "COMPLETED")) {
    const url = commonVideoUrl(a);
    return url ? { outcome: "done", videoUrl: url } : { outcome: "failed", message: "未找到视频URL" };
  }
  if (statusIs(status, "FAILED", "ERROR", "FAILURE", "CANCELLED")) return { outcome: "failed", message: failureText(a, status) };
  const raw = data.progress ?? a.progress;
  const own = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? parseFloat(raw) : NaN;
  return { outcome: "running", progress: Number.isFinite(own) ? own : estimate(attempt) };
}

/** The reading a family's answers take, the official Wan 2.6 form having its own. */
export function readingOf(family: ShotFamily, modelId: string): ShotFamily["reading"] {
  return family.name === "wan26" && isWan26OfficialModel(modelId) ? "wan-official" : family.reading;
}

/** Progress is written on a step of 10 from the last written value, at 0, and (outside Seedance) at 100. */
export function shouldWriteProgress(progress: number, last: number | undefined, reading: ShotFamily["reading"]): boolean {
  return Math.abs(progress - (last ?? 0)) >= 10 || progress === 0 || (reading !== "seedance" && progress === 100);
}

let taskCounter = 0;

/** Milliseconds and a counter: two submissions in one millisecond stay two tasks. No "_": asset ids split there. */
export function localTaskId(now: number): string {
  taskCounter = (taskCounter + 1) % 1_000_000;
  return `${now}-${taskCounter}`;
}
