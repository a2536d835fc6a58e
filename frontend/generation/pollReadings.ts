// What one status reply of a polled task says: still running (with the progress and how it is
// written), failed (with the text), or done (with what the family's completion needs). Pure.
import { asJsonRecord as obj, type JsonRecord } from "../common/jsonRecords";
import { klingRecord } from "./familyReplies";
import {
  isGrsaiModel, isHailuoModel, isJimengVideoModel, isKlingV25TurboModel, isKlingV26Model, isKlingV3Model, isSeedanceModel, isVeoOfficialModel,
  isViduModel, isWan26Model, isWan26OfficialModel,
} from "./modelFamilies";
import { parseSeedanceTaskStatus } from "./seedanceStatus";
import { extractResultUrls, readTaskError, readTaskProgress, readTaskStatus, statusIs } from "./taskReplies";

/**
 * How a running reply's progress is written: `always`; `onChange` (|p − g| ≥ 10, or p is 0 or
 * 100, also marking the item generating); `quietChange` (the same without the status);
 * `differs` (whenever p ≠ g).
 */
export type ProgressRule = "always" | "onChange" | "quietChange" | "differs";

export type PollCompletion =
  /** One video URL, stored as the task's asset and completed as a video. */
  | { family: "video"; url: string }
  | { family: "seedance"; url: string }
  | { family: "grsai"; url: string }
  | { family: "veo"; reply: JsonRecord }
  | { family: "vidu"; reply: JsonRecord }
  | { family: "hailuo"; fileId: unknown }
  /** Possibly empty: the caller decides what a completion without a URL means. */
  | { family: "generic"; urls: string[] };

export type PollOutcome =
  /** `keepPrevious`: the next poll compares with the progress read before this one. */
  | { kind: "running"; progress: number; rule: ProgressRule; keepPrevious?: boolean }
  | { kind: "failed"; message: string; withSettings: boolean; notifyPreview?: boolean }
  | { kind: "done"; completion: PollCompletion };

export interface PollRun {
  currentModel: string;
  isVideoGeneration: boolean;
  isMidjourney: boolean;
}

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const firstText = (...values: unknown[]): string | undefined => values.map(text).find((v) => v !== undefined);
const present = (v: unknown): boolean => v !== undefined && v !== null && v !== "";
const firstPresent = (...values: unknown[]): unknown => values.find(present);
const stepProgress = (n: number): number => Math.min(10 + 2 * n, 90);
const running = (progress: number, rule: ProgressRule, keepPrevious = false): PollOutcome => ({ kind: "running", progress, rule, ...(keepPrevious && { keepPrevious }) });
const failed = (message: string, withSettings = false, notifyPreview = false): PollOutcome => ({ kind: "failed", message, withSettings, ...(notifyPreview && { notifyPreview }) });
const done = (completion: PollCompletion): PollOutcome => ({ kind: "done", completion });

/** The progress write rule: whether p is written when the previous poll read g. */
export function progressWritten(rule: ProgressRule, p: number, g: number): boolean {
  if (rule === "always") return true;
  if (rule === "differs") return p !== g;
  return Math.abs(p - g) >= 10 || p === 0 || p === 100;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

function readVeo(reply: JsonRecord, n: number): PollOutcome {
  if (reply.done === true) return present(reply.error) ? failed(errorText(reply.error)) : done({ family: "veo", reply });
  return running(stepProgress(n), "differs");
}

function readKling(reply: JsonRecord, n: number): PollOutcome {
  const task = klingRecord(reply);
  if (!task) return running(stepProgress(n), "always", true);
  if (statusIs(task.task_status, "succeed", "success")) {
    const videos = obj(task.task_result)?.videos;
    const url = text(obj(Array.isArray(videos) ? videos[0] : undefined)?.url);
    return url ? done({ family: "video", url }) : failed("未返回视频 URL");
  }
  if (statusIs(task.task_status, "failed", "failure", "error")) return failed(firstText(task.task_status_msg) ?? "任务失败");
  return running(stepProgress(n), "always");
}

function jimengUrl(reply: JsonRecord): string | undefined {
  for (const holder of [reply, obj(reply.data), obj(reply.result)]) {
    if (!holder) continue;
    const value = firstPresent(holder.video_url, holder.url, holder.output);
    const url = Array.isArray(value) ? value[0] : value;
    if (text(url)) return url as string;
  }
  return undefined;
}

function readJimeng(reply: JsonRecord, n: number): PollOutcome {
  const status = firstPresent(reply.status, reply.state, reply.task_status);
  if (statusIs(status, "completed", "success", "finished", "done")) {
    const url = jimengUrl(reply);
    return url ? done({ family: "video", url }) : failed("未返回视频 URL");
  }
  if (statusIs(status, "failed", "error", "failure")) return failed(firstText(reply.error, reply.message, reply.error_message) ?? "生成失败", true);
  return running(readTaskProgress(reply, n), "onChange");
}

/** Status, URL, error text and progress of a Wan 2.6 task reply. */
export function wanTaskReading(reply: JsonRecord, official: boolean): { status: string; url?: string; error?: string; progress?: number } {
  let status: unknown, url: unknown, error: unknown, progress: number | undefined;
  if (official) {
    const out = obj(reply.output) ?? {};
    status = out.task_status;
    url = out.video_url;
    error = firstPresent(out.message, out.code);
  } else {
    status = reply.status;
    url = obj(reply.data)?.output;
    error = reply.fail_reason;
    const read = parseInt(String(reply.progress ?? "").replace(/%/g, ""), 10);
    progress = Number.isFinite(read) ? read : 0;
  }
  const word = text(status) ?? firstText(reply.task_status, reply.state) ?? "";
  return {
    status: word.toUpperCase(),
    url: text(url) ?? firstText(reply.video_url, reply.url),
    ...(present(error) && { error: String(error) }),
    ...(progress !== undefined && { progress }),
  };
}

function readWan(reply: JsonRecord, model: string): PollOutcome {
  const w = wanTaskReading(reply, isWan26OfficialModel(model));
  if (w.status === "SUCCESS" || w.status === "SUCCEEDED") return w.url ? done({ family: "video", url: w.url }) : failed("未返回视频 URL");
  if (["FAILED", "FAILURE", "ERROR"].includes(w.status)) return failed(w.error ?? "生成失败", true);
  if (w.status === "UNKNOWN") return failed("任务已过期或不存在", true);
  // An unreadable progress reads as 0, which says nothing: the status stands in for it.
  return running(w.progress ? w.progress : w.status === "RUNNING" ? 50 : 10, "always");
}

function readVidu(reply: JsonRecord, n: number): PollOutcome {
  const state = firstPresent(reply.state, obj(reply.data)?.state);
  if (statusIs(state, "success")) return done({ family: "vidu", reply });
  if (statusIs(state, "failed")) return failed(firstText(reply.err_code, obj(reply.data)?.err_code) ?? "任务失败", true);
  return running(stepProgress(n), "always");
}

function readSeedance(reply: JsonRecord, n: number): PollOutcome {
  const s = parseSeedanceTaskStatus(reply);
  if (s.terminal === "success" && s.videoUrl) return done({ family: "seedance", url: s.videoUrl });
  if (s.terminal === "failed") return failed(s.errorMsg || "生成失败", true);
  return running(stepProgress(n), "always");
}

function readHailuo(reply: JsonRecord, n: number): PollOutcome {
  const base = obj(reply.base_resp);
  if (!base || base.status_code !== 0) return failed(firstText(base?.status_msg) ?? "Hailuo query failed");
  if (statusIs(reply.status, "success")) return done({ family: "hailuo", fileId: reply.file_id });
  if (statusIs(reply.status, "failed")) return failed(firstText(reply.error, base.status_msg) ?? "生成失败", true);
  return running(readTaskProgress(reply, n), "onChange");
}

function readGrsai(reply: JsonRecord, n: number): PollOutcome {
  if (present(reply.code) && reply.code !== 0) {
    return failed(firstText(reply.msg) ?? (reply.code === -22 ? "任务不存在或已过期" : "Grsai 轮询失败"));
  }
  const data = obj(reply.data) ?? {};
  if (statusIs(data.status, "succeeded")) {
    const results = data.results;
    const url = text(obj(Array.isArray(results) ? results[0] : undefined)?.url);
    if (url) return done({ family: "grsai", url });
  }
  if (statusIs(data.status, "failed")) return failed(firstText(data.error, data.failure_reason) ?? "Grsai 生成失败");
  const own = typeof data.progress === "number" ? data.progress : parseInt(String(data.progress ?? ""), 10);
  return running(Number.isFinite(own) ? own : stepProgress(n), "always");
}

function readGeneric(reply: JsonRecord, n: number, run: PollRun): PollOutcome {
  const status = readTaskStatus(reply);
  if (statusIs(status, "COMPLETED", "SUCCESS", "SUCCEEDED", "FINISHED", "DONE")) {
    return done({ family: "generic", urls: extractResultUrls(reply, run.isVideoGeneration, run.isMidjourney) });
  }
  if (statusIs(status, "FAILED", "ERROR", "FAILURE", "CANCELLED")) return failed(readTaskError(reply, status), true, true);
  return running(readTaskProgress(reply, n), "quietChange");
}

/** Reads poll n's reply (`ok`: the HTTP status was a success) by the first family row that takes it. */
export function readPollReply(reply: JsonRecord, ok: boolean, n: number, run: PollRun): PollOutcome {
  const m = run.currentModel;
  if (run.isVideoGeneration) {
    if (isViduModel(m) && !ok) return running(stepProgress(n), "always");
    if (isVeoOfficialModel(m)) return readVeo(reply, n);
    if (isKlingV25TurboModel(m) || isKlingV26Model(m) || isKlingV3Model(m)) return readKling(reply, n);
    if (isJimengVideoModel(m)) return readJimeng(reply, n);
    if (isWan26Model(m)) return readWan(reply, m);
    if (isViduModel(m)) return readVidu(reply, n);
    if (isSeedanceModel(m)) return readSeedance(reply, n);
    if (isHailuoModel(m)) return readHailuo(reply, n);
  }
  if (isGrsaiModel(m)) return readGrsai(reply, n);
  return readGeneric(reply, n, run);
}
