// The storyboard node's batch actions as pure functions over the shot list: eligibility, ranges,
// download names, prefix, sync from another storyboard, the hand-off to a video node.
import type { ConnectionRecord, NodeRecord } from "../../../common/records";
import { getDurationsForModel, getResolutionOptions, supportsStartEndFrames } from "../../../generation/modelFamilies";
import { SHOT_DEFAULTS, type StoryboardShot } from "../shots";
import { imagesPatch, ratioOptions, shotChoice, shotImages, type ShotChoice } from "../views/shotRules";

export const STAGGER_MS = 400;

/** A shot one-click generation may start: not running, with a prompt or a reference image. */
export const isEligible = (shot: StoryboardShot) => shot.status !== "generating" && ((shot.prompt ?? "").trim() !== "" || shotImages(shot).length > 0);

/** Starts each eligible shot k after k × 400 ms; answers how many were started. */
export function startStaggered(shots: readonly StoryboardShot[], run: (shot: StoryboardShot) => void, wait = setTimeout): number {
  const eligible = shots.filter(isEligible);
  eligible.forEach((shot, k) => wait(() => run(shot), k * STAGGER_MS));
  return eligible.length;
}

export type GridChoice = "original" | "3x3" | "4x4" | "5x5" | "custom";
export const GRID_PRESETS: readonly GridChoice[] = ["3x3", "4x4", "5x5"];

/** A custom count that does not read as a number is 10; otherwise it is kept within 1–100. */
export function readCustomCount(text: string): number {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n)) return 10;
  return Math.min(100, Math.max(1, n));
}

/** The grid asked for: none for "original" (the split then cuts 3 × 3), a preset as rows × cols, a custom count as ceil(√N) columns. */
export function gridOf(choice: GridChoice, count: number, forSplit = false): { rows: number; cols: number } | undefined {
  if (choice === "original") return forSplit ? { rows: 3, cols: 3 } : undefined;
  if (choice === "custom") {
    const cols = Math.ceil(Math.sqrt(count));
    return { rows: Math.ceil(count / cols), cols };
  }
  const [rows, cols] = choice.split("x").map(Number) as [number, number];
  return { rows, cols };
}

export const RANGE_INVALID = "请输入有效的镜号范围";
export const RANGE_EMPTY = "没有找到要删除的镜头";

/** The shots a range deletion takes, or the message that refuses it. */
export function shotsInRange(shots: readonly StoryboardShot[], fromText: string, toText: string): { shots: StoryboardShot[]; from: number; to: number } | { error: string } {
  const isInt = (t: string) => /^\s*-?\d+\s*$/.test(t);
  if (!isInt(fromText) || !isInt(toText)) return { error: RANGE_INVALID };
  const from = Number.parseInt(fromText, 10);
  const to = Number.parseInt(toText, 10);
  if (from < 1 || to < from || to > shots.length) return { error: RANGE_INVALID };
  const chosen = shots.filter((s) => typeof s.scene_index === "number" && s.scene_index >= from && s.scene_index <= to);
  return chosen.length === 0 ? { error: RANGE_EMPTY } : { shots: chosen, from, to };
}

const UNSAFE_NAME_CHARACTERS = /[/\\?*:"<>|]/g;

/** "分镜_" + number + "_" + the shot's text, made safe for a file name. */
export function videoFileName(shot: StoryboardShot, position: number): string {
  const n = shot.scene_index ?? position + 1;
  const text = (shot.description || shot.prompt || "").replace(UNSAFE_NAME_CHARACTERS, "_").slice(0, 40);
  return `分镜_${n}_${text || `镜头${n}`}.mp4`;
}

/** The videos to download, of the selection when one is given; numbers come from the shot's place in the whole list. */
export function videoDownloads(shots: readonly StoryboardShot[], selection?: ReadonlySet<string>): Array<{ url: string; name: string }> {
  return shots.flatMap((shot, i) => (shot.video_url && (!selection || selection.has(shot.id)) ? [{ url: shot.video_url, name: videoFileName(shot, i) }] : []));
}

/** The prefix in front of every shot's texts. */
export function withPrefix(shots: readonly StoryboardShot[], prefix: string): StoryboardShot[] {
  const p = prefix.trim();
  return shots.map((s) => ({
    ...s,
    prompt: p + (s.prompt ?? ""),
    description_zh: p + (s.description_zh ?? ""),
    description: p + (s.description ?? ""),
    ...(s.description_en ? { description_en: p + s.description_en } : {}),
  }));
}

/** The batch settings dialog's choice, each part replaced by the first allowed option when the model does not allow it. */
export function batchChoice(model: string, ratio: string, duration: string, resolution: string): ShotChoice {
  const resolutions = getResolutionOptions(model);
  const r = resolutions.length === 0 || resolutions.includes(resolution) ? resolution : resolutions[0]!;
  const durations = getDurationsForModel(model, r);
  const d = durations.includes(duration) ? duration : (durations[0] ?? duration);
  const ratios = ratioOptions(model);
  return { model, resolution: r, duration: d, ratio: ratios.includes(ratio) ? ratio : ratios[0]! };
}

export const batchPreset = (first: StoryboardShot | undefined): ShotChoice => {
  const c = first ? shotChoice(first) : { ...SHOT_DEFAULTS };
  return batchChoice(c.model, c.ratio, c.duration, c.resolution);
};

export interface SyncResult {
  shots: StoryboardShot[];
  message: string;
}

/** Takes another storyboard's shots into this one: copies into an empty list, else shot i from source shot i and appends the rest. */
export function syncShots(own: readonly StoryboardShot[], source: readonly StoryboardShot[], newId: () => string): SyncResult {
  const copy = (s: StoryboardShot, n: number): StoryboardShot => ({ ...s, ...imagesPatch(shotImages(s)), id: newId(), scene_index: n });
  if (own.length === 0) {
    return { shots: source.map((s, i) => copy(s, i + 1)), message: `成功同步 ${source.length} 个镜头到当前分镜表` };
  }
  const updated = own.map((mine, i) => {
    const src = source[i];
    if (!src) return mine;
    const srcImages = shotImages(src);
    const pick = <K extends keyof ShotChoice>(k: K) => src[k] || mine[k] || SHOT_DEFAULTS[k];
    return {
      ...mine,
      prompt: src.prompt || src.description || mine.prompt,
      description: src.description || src.prompt || mine.description,
      description_zh: src.description_zh || src.description || mine.description_zh,
      description_en: src.description_en || src.prompt || mine.description_en,
      ...imagesPatch(srcImages.length > 0 ? srcImages : shotImages(mine)),
      camera: src.camera ?? mine.camera,
      tags: src.tags ?? mine.tags,
      model: pick("model"),
      ratio: pick("ratio"),
      duration: pick("duration"),
      resolution: pick("resolution"),
    };
  });
  const last = own.reduce((m, s) => Math.max(m, s.scene_index ?? 0), 0);
  const added = source.slice(own.length).map((s, k) => copy(s, last + k + 1));
  const m = Math.min(own.length, source.length);
  return {
    shots: [...updated, ...added],
    message: added.length > 0 ? `成功同步 ${m} 个现有镜头，并添加 ${added.length} 个新镜头` : `成功同步 ${m} 个现有镜头`,
  };
}

/** The label of another storyboard in the sync dialog. */
export const storyboardLabel = (n: NodeRecord) =>
  n.nodeName || (typeof n.settings.projectTitle === "string" && n.settings.projectTitle) || `分镜节点 ${n.id.slice(0, 8)}`;

export interface VideoHandOff {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
}

type Make = (id: string, type: string, x: number, y: number, name: string, settings?: Record<string, unknown>) => NodeRecord;

/** The video node a shot is sent to, with one image input per picture on its port. */
export function videoHandOff(board: NodeRecord, shot: StoryboardShot, position: number, newId: () => string, make: Make): VideoHandOff {
  const base = board.nodeName || "分镜节点";
  const suffix = `_镜头${String(position + 1).padStart(2, "0")}`;
  const model = shot.model || SHOT_DEFAULTS.model;
  const frames = supportsStartEndFrames(model);
  const images = shotImages(shot);
  const inputs: Array<{ label: string; url: string; port?: "veo_start" | "veo_end" }> = [];
  if (shot.startFrame || shot.endFrame) {
    if (images[0]) inputs.push({ label: "主图", url: images[0] });
    if (shot.startFrame) inputs.push({ label: "首帧", url: shot.startFrame, port: "veo_start" });
    if (shot.endFrame) inputs.push({ label: "尾帧", url: shot.endFrame, port: "veo_end" });
  } else if (frames && images.length >= 2) {
    const [a, b, c] = images;
    if (c !== undefined) inputs.push({ label: "主图", url: a! }, { label: "首帧", url: b!, port: "veo_start" }, { label: "尾帧", url: c, port: "veo_end" });
    else inputs.push({ label: "首帧", url: a!, port: "veo_start" }, { label: "尾帧", url: b!, port: "veo_end" });
  } else {
    images.forEach((url, i) => inputs.push({ label: i === 0 ? "图" : `图${i + 1}`, url }));
  }
  const left = board.x + (board.width || 600) + 80;
  const made = inputs.map((input, i) => {
    const node = make(newId(), "input-image", left + i * (260 + 80), board.y, `${base}${suffix}_${input.label}`);
    return { ...node, width: 260, content: input.url };
  });
  const videoX = made.length > 0 ? made[made.length - 1]!.x + 260 + 80 : left;
  const settings = {
    model,
    ratio: shot.ratio || (typeof shot.aspect_ratio === "string" && shot.aspect_ratio) || SHOT_DEFAULTS.ratio,
    duration: shot.duration || SHOT_DEFAULTS.duration,
    resolution: shot.resolution || SHOT_DEFAULTS.resolution,
    veoFramesMode: shot.enableFrames === true && frames,
  };
  const video = { ...make(newId(), "gen-video", videoX, board.y, `${base}${suffix}`, settings), prompt: shot.prompt || shot.description || "" };
  const connections = made.map((n, i): ConnectionRecord => {
    const port = inputs[i]!.port;
    return port ? { id: newId(), from: n.id, to: video.id, inputType: port } : { id: newId(), from: n.id, to: video.id };
  });
  return { nodes: [...made, video], connections };
}

export interface HistoryImageDrop {
  url: string;
  prompt?: string;
}

/** A history image in drag data, or null for anything else. */
export function readHistoryImage(json: string): HistoryImageDrop | null {
  if (!json) return null;
  try {
    const data = JSON.parse(json) as { type?: unknown; item?: { type?: unknown; url?: unknown; prompt?: unknown } };
    if (data?.type !== "history-item" || data.item?.type !== "image" || typeof data.item.url !== "string" || !data.item.url) return null;
    return { url: data.item.url, prompt: typeof data.item.prompt === "string" ? data.item.prompt : undefined };
  } catch {
    return null;
  }
}

/** The shot a history image dropped off the rows becomes; numbered after the largest number so a deletion gap never repeats one. */
export function shotFromHistoryImage(shots: readonly StoryboardShot[], drop: HistoryImageDrop, id: string): StoryboardShot {
  const last = shots.reduce((m, s) => Math.max(m, s.scene_index ?? 0), 0);
  return {
    id,
    scene_index: last + 1,
    shot_type: "Medium Shot",
    camera_movement: "Static",
    description: drop.prompt || "从历史记录添加",
    ...imagesPatch([drop.url]),
    video_url: "",
    status: "idle",
  };
}
