// The music run of a gen-music node: one submission to the music API, polling until the songs
// are finished, then the first song into the node and one history record per song.
import { asJsonRecord as record } from "../common/jsonRecords";
import { getLocalISOString } from "../common/dates";
import type { NodeRecord } from "../common/records";
import type { HistoryItem } from "../editor/types";
import { downloadUrlToLocal } from "../media/mediaFetch";
import { patchHistoryItem } from "./historyWrites";
import { apiService, DEFAULT_MUSIC_MODEL, musicTarget, type MusicParams, type ServiceTarget } from "./musicService";
import { errorMessage } from "./runInputs";
import type { EngineContext } from "./runTypes";
import { statusIs } from "./taskReplies";

export const NO_MUSIC_DESCRIPTION = "请输入音乐描述";
export const NO_LYRICS = "请输入歌词";
export const NO_MUSIC_KEY = "请先配置 API Key";
export const MUSIC_FAILED = "生成失败";
export const MUSIC_TIMEOUT = "生成超时";
export const NO_DATA = "API 响应中没有数据";
export const NO_IDS = "无法获取任务 ID 或 clip IDs。响应数据: ";

/** Polls end here: the run times out instead of making this poll. */
export const MUSIC_POLL_LIMIT = 120;

/** The half-spacing of polls: each poll waits it once before and once after. */
export function musicPollDelay(n: number): number {
  return n < 30 ? 1000 : n < 60 ? 2000 : 3000;
}

export type Clip = Record<string, unknown>;
type Mode = "task" | "clip";

const text = (value: unknown): string | undefined => (typeof value === "string" && value ? value : undefined);
export const meta = (clip: Clip): Record<string, unknown> => record(clip.metadata) ?? {};
export const clipId = (clip: Clip): string | undefined => text(clip.id) ?? text(clip.clip_id) ?? text(clip.clipId);
export const audioOf = (clip: Clip): string | undefined => text(clip.audio_url) ?? text(clip.audioUrl) ?? text(clip.video_url);
const titleOf = (clip: Clip): string => (typeof clip.title === "string" ? clip.title : "");
const isComplete = (clip: Clip): boolean => statusIs(clip.status, "complete");
export const isFinished = (clip: Clip): boolean => isComplete(clip) && audioOf(clip) !== undefined;
export const isFailed = (clip: Clip): boolean => statusIs(clip.status, "error", "failed");
export const clipsOf = (value: unknown): Clip[] => (Array.isArray(value) ? value.filter((c): c is Clip => record(c) !== undefined) : []);

/** The record handed to the music client for the node's settings. */
export function musicRequest(node: NodeRecord): MusicParams {
  const s = node.settings;
  const mode = s.mode === "custom" || s.mode === "extend" ? s.mode : "inspiration";
  const extend = mode === "extend";
  const continueAt = Number(s.continueAt ?? 0);
  return {
    mode,
    prompt: mode === "inspiration" ? node.prompt : String(s.lyrics ?? ""),
    tags: text(s.tags) ?? "",
    title: text(s.title) ?? "",
    continue_at: extend && Number.isFinite(continueAt) ? continueAt : 0,
    continue_clip_id: extend ? (text(s.continueClipId) ?? text(s.clipId) ?? "") : "",
    ...(extend && { task: "extend" }),
    make_instrumental: s.isInstrumental === true,
    model: text(s.model) ?? DEFAULT_MUSIC_MODEL,
  };
}

const hasStems = (clips: readonly Clip[]): boolean =>
  clips.some((c) => meta(c).type === "stem" || !!meta(c).stem_from_id || /Vocals|Instrumental|人声|伴奏/.test(titleOf(c)));

/** The vocals and instrumental clips of a stem result; the task form also reads the stem group. */
function pickStems(clips: readonly Clip[], mode: Mode): { vocals: Clip; instrumental: Clip } | undefined {
  if (clips.length === 0 || !hasStems(clips)) return undefined;
  const group = (c: Clip, name: string) => mode === "task" && meta(c).stem_type_group_name === name;
  const vocals = clips.find((c) => /Vocals|人声/.test(titleOf(c)) || titleOf(c).toLowerCase().includes("vocal") || group(c, "Vocals"));
  const instrumental = clips.find((c) => /Instrumental|伴奏/.test(titleOf(c)) || titleOf(c).toLowerCase().includes("instrumental") || group(c, "Instrumental"));
  const first = clips[0] as Clip;
  return { vocals: vocals ?? first, instrumental: instrumental ?? clips[1] ?? first };
}

const numberOr = (value: unknown): number | undefined => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) ? n : undefined;
};

function readProgress(value: unknown): number {
  const n = parseInt(String(value ?? "0").replace("%", ""), 10);
  return Number.isFinite(n) ? n : 0;
}

const pauseFor = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class MusicRun {
  private readonly target: ServiceTarget;
  private runId = "";
  private remoteTaskId = "";
  private clipIds: string[] = [];
  /** The last finished clips seen in clip mode, recorded when the poll limit comes first. */
  private lastFinished: Clip[] = [];

  constructor(
    private readonly ctx: EngineContext,
    private readonly node: NodeRecord,
    private readonly params: MusicParams,
    private readonly model: string,
    baseUrl: string,
    private readonly apiKey: string,
  ) {
    this.target = { baseUrl, apiKey };
  }

  private get hook() {
    return this.ctx.input();
  }

  private pause(ms: number): Promise<void> {
    return (this.hook.pause ?? pauseFor)(ms);
  }

  private end(errorMsg?: string): void {
    this.hook.updateNode(this.node.id, { isGenerating: false, ...(errorMsg !== undefined && { errorMsg }) });
    this.hook.updateNodeSettings(this.node.id, { isGenerating: false });
  }

  private fail(message: string): void {
    console.error("[Music] 生成失败:", message);
    this.end(message);
    if (this.runId) patchHistoryItem(this.hook.setHistory, this.runId, { status: "failed", errorMsg: message });
  }

  private mark(): void {
    this.hook.updateNode(this.node.id, { isGenerating: true, errorMsg: undefined });
    this.hook.updateNodeSettings(this.node.id, { isGenerating: true, progress: 0, error: null });
  }

  /** The run's history item, under the remote id it is polled by. */
  private record(remoteTaskId: string): void {
    this.remoteTaskId = remoteTaskId;
    this.runId = this.hook.generateId();
    const item: HistoryItem = {
      id: this.runId, type: "audio", url: "", prompt: this.params.prompt, time: getLocalISOString(), status: "generating", progress: 0,
      modelName: this.model, sourceNodeId: this.node.id, remoteTaskId,
    };
    this.hook.setHistory((list) => [item, ...list]);
  }

  async start(): Promise<void> {
    this.mark();
    let mode: Mode;
    try {
      apiService.updateConfig(this.target.baseUrl, this.apiKey, [...this.hook.apiConfigs]);
      const reply = await apiService.generateMusic(this.params, this.target);
      if (!reply.success) throw new Error(reply.error || MUSIC_FAILED);
      const data = reply.data as unknown;
      if (!data) throw new Error(NO_DATA);
      const answer = record(data) ?? {};
      const taskId = text(answer.task_id);
      const clipIds = Array.isArray(answer.clip_ids) ? answer.clip_ids.filter((c): c is string => typeof c === "string" && c !== "") : [];
      if (taskId) {
        mode = "task";
        this.record(taskId);
      } else if (clipIds.length > 0) {
        mode = "clip";
        this.clipIds = clipIds;
        this.record(clipIds.join(","));
      } else {
        throw new Error(NO_IDS + JSON.stringify(data));
      }
    } catch (error) {
      this.fail(errorMessage(error) || MUSIC_FAILED);
      return;
    }
    console.log(`[Music] 已提交 (${mode}): ${this.remoteTaskId}`);
    await this.poll(mode);
  }

  /** A task submitted elsewhere (a continuation): recorded and polled, never submitted again. */
  async follow(taskId: string): Promise<void> {
    this.mark();
    this.record(taskId);
    console.log(`[Music] 跟踪已提交的任务: ${taskId}`);
    await this.poll("task");
  }

  private async poll(mode: Mode): Promise<void> {
    for (let n = 0; ; n++) {
      if (n === MUSIC_POLL_LIMIT) {
        if (this.lastFinished.length > 0) return this.songs(this.lastFinished, mode, true);
        return this.fail(MUSIC_TIMEOUT);
      }
      if (n >= 1) await this.pause(musicPollDelay(n - 1));
      try {
        if (mode === "clip" ? await this.pollClips() : await this.pollTask()) return;
      } catch (error) {
        console.warn(`[Music] 第 ${n + 1} 次查询出错，继续轮询:`, errorMessage(error));
      }
      await this.pause(musicPollDelay(n));
    }
  }

  /** True when the run has ended. */
  private async pollClips(): Promise<boolean> {
    const reply = await apiService.getMusicByClipIds(this.clipIds, this.model, this.target);
    if (!reply.success || !reply.data) return false;
    const data = reply.data as unknown;
    const list = clipsOf(Array.isArray(data) ? data : record(data)?.data);
    if (list.length === 0) return false;
    const stems = this.stems(list, "clip");
    if (stems !== "none") return stems === "done";
    const finished = list.filter(isFinished);
    if (finished.length > 0) this.lastFinished = finished;
    // Every requested clip has to end before the run does, or the later songs would be lost.
    const settled = list.length >= this.clipIds.length && list.every((c) => isFinished(c) || isFailed(c) || (isComplete(c) && !audioOf(c)));
    if (!settled) return false;
    if (finished.length === 0) {
      this.fail(MUSIC_FAILED);
      return true;
    }
    this.songs(finished, "clip", true);
    return true;
  }

  private async pollTask(): Promise<boolean> {
    const reply = await apiService.getMusicTaskStatus(this.remoteTaskId, this.model, this.target);
    if (!reply.success || !reply.data) return false;
    const answer = record(reply.data) ?? {};
    const task = record(answer.data) ?? {};
    const progress = readProgress(task.progress);
    patchHistoryItem(this.hook.setHistory, this.runId, { progress });
    this.hook.updateNodeSettings(this.node.id, { generationProgress: progress });
    if (statusIs(task.status, "complete")) {
      const finished = clipsOf(task.data).filter(isFinished);
      if (finished.length === 0) return false;
      if (this.stems(finished, "task") === "none") this.songs(finished, "task", true);
      return true;
    }
    if (statusIs(task.status, "error", "failed")) {
      this.fail(text(task.fail_reason) ?? text(answer.message) ?? MUSIC_FAILED);
      return true;
    }
    return false;
  }

  /** A stem result with both parts finished goes into the node, then its songs are recorded. */
  private stems(clips: readonly Clip[], mode: Mode): "none" | "wait" | "done" {
    const stems = pickStems(clips, mode);
    if (!stems) return "none";
    const { vocals, instrumental } = stems;
    if (!isFinished(vocals) || !isFinished(instrumental)) return "wait";
    this.end();
    this.hook.updateNodeSettings(this.node.id, {
      stemVocalsUrl: audioOf(vocals), stemInstrumentalUrl: audioOf(instrumental),
      stemVocalsTitle: titleOf(vocals) || "人声", stemInstrumentalTitle: titleOf(instrumental) || "伴奏",
    });
    patchHistoryItem(this.hook.setHistory, this.runId, { status: "completed", progress: 100 });
    this.songs(clips.filter(isFinished), mode, false);
    return "done";
  }

  private lyricsOf(clip: Clip): string {
    return text(meta(clip).prompt) ?? text(clip.lyrics) ?? String(this.node.settings.lyrics ?? "");
  }

  private durationOf(clip: Clip): number | undefined {
    return numberOr(clip.duration) ?? numberOr(meta(clip).duration);
  }

  /** One record per finished song: the first replaces the run's item, the others go above it. */
  private songs(clips: readonly Clip[], mode: Mode, intoNode: boolean): void {
    const first = clips[0];
    if (intoNode && first) {
      this.end();
      this.hook.updateNode(this.node.id, { content: audioOf(first) ?? "" });
      this.hook.updateNodeSettings(this.node.id, {
        clipId: clipId(first), audioUrl: audioOf(first), generatedLyrics: this.lyricsOf(first),
        musicTitle: titleOf(first) || text(this.node.settings.title) || "", duration: this.durationOf(first),
      });
    }
    const records = clips.map((clip, i): HistoryItem => {
      const assetId = clipId(clip) ?? `${this.remoteTaskId}_${i}`;
      const url = audioOf(clip);
      if (url) void downloadUrlToLocal(url, assetId);
      return {
        id: i === 0 ? this.runId : this.hook.generateId(), type: "audio", url, audioUrl: url, prompt: this.params.prompt, time: getLocalISOString(),
        status: "completed", progress: 100, modelName: this.model, sourceNodeId: this.node.id, duration: this.durationOf(clip),
        lyrics: this.lyricsOf(clip), musicTitle: titleOf(clip) || text(this.node.settings.title) || "", _assetId: assetId,
        ...(mode === "clip" && { clipId: clipId(clip) }),
      };
    });
    const [own, ...others] = records;
    this.hook.setHistory((list) => [...others.reverse(), ...list.map((item) => (own && item.id === own.id ? own : item))]);
    console.log(`[Music] 完成: ${records.length} 首`);
  }
}

/** Runs a gen-music node; results and errors go to the node and the history. */
export async function runMusic(ctx: EngineContext, node: NodeRecord): Promise<void> {
  const input = ctx.input();
  const params = musicRequest(node);
  const mode = params.mode;
  if (mode === "inspiration" && !node.prompt.trim()) return window.alert(NO_MUSIC_DESCRIPTION);
  if (mode !== "inspiration" && !String(node.settings.lyrics ?? "").trim()) return window.alert(NO_LYRICS);
  const model = params.model ?? DEFAULT_MUSIC_MODEL;
  const target = musicTarget(input.apiConfigs, input.globalApiKey, model);
  if (!target) return window.alert(NO_MUSIC_KEY);
  await new MusicRun(ctx, node, params, model, target.baseUrl, target.apiKey).start();
}
