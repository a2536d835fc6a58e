// What a shot row shows and offers, read from the shot and its model id alone.
import type { ModelConfig } from "../../../common/modelConfig";
import { GROK_VIDEO_RATIOS } from "../../../generation/catalog";
import {
  getDurationsForModel, getResolutionOptions, isGrokVideoModel, isHailuoModel, isKlingO1Model, isKlingV25TurboModel, isVeoModel, isWan26Model,
  supportsStartEndFrames,
} from "../../../generation/modelFamilies";
import { SHOT_DEFAULTS, type StoryboardShot } from "../shots";

export const MAX_SHOT_IMAGES = 3;
export const DEFAULT_VIDEO_RATIOS = ["16:9", "9:16", "1:1", "4:3", "3:4"] as const;

export interface ShotChoice {
  model: string;
  ratio: string;
  duration: string;
  resolution: string;
}

/** The shot's model, ratio, duration and resolution with the defaults filled in. */
export function shotChoice(shot: StoryboardShot): ShotChoice {
  return {
    model: shot.model || SHOT_DEFAULTS.model,
    ratio: shot.ratio || SHOT_DEFAULTS.ratio,
    duration: shot.duration || SHOT_DEFAULTS.duration,
    resolution: shot.resolution || shot.wan26Resolution || SHOT_DEFAULTS.resolution,
  };
}

/** The reference images: `image_urls`, else a lone `image_url`. */
export function shotImages(shot: StoryboardShot): string[] {
  const list = Array.isArray(shot.image_urls) ? shot.image_urls.filter((u) => typeof u === "string" && u !== "") : [];
  if (list.length > 0) return list.slice(0, MAX_SHOT_IMAGES);
  return shot.image_url ? [shot.image_url] : [];
}

/** A patch writing the images with `image_url` kept equal to the first. */
export function imagesPatch(images: readonly string[]): Pick<StoryboardShot, "image_url" | "image_urls"> {
  const kept = images.slice(0, MAX_SHOT_IMAGES);
  return { image_urls: kept, image_url: kept[0] ?? "" };
}

/** Appends images to a shot's own, the first three kept. */
export function withAddedImages(shot: StoryboardShot, added: readonly string[]): Pick<StoryboardShot, "image_url" | "image_urls"> {
  return imagesPatch([...shotImages(shot), ...added]);
}

export type ShotFamily = "grok" | "hailuo" | "veo" | "kling-o1" | "kling-25" | "wan26" | "other";

export function shotFamily(model: string): ShotFamily {
  if (isGrokVideoModel(model)) return "grok";
  if (isHailuoModel(model)) return "hailuo";
  if (isVeoModel(model)) return "veo";
  if (isKlingO1Model(model)) return "kling-o1";
  if (isKlingV25TurboModel(model)) return "kling-25";
  if (isWan26Model(model)) return "wan26";
  return "other";
}

export function ratioOptions(model: string): string[] {
  return isGrokVideoModel(model) ? [...GROK_VIDEO_RATIOS] : [...DEFAULT_VIDEO_RATIOS];
}

/** The resolution choice a row shows: none for the families that take no choice. */
export function rowResolutionOptions(model: string): string[] {
  const family = shotFamily(model);
  if (family === "grok") return ["1080P", "720P"];
  if (family === "other") return [];
  return getResolutionOptions(model);
}

const keepOr = (value: string, allowed: readonly string[]) => (allowed.includes(value) ? value : (allowed[0] ?? value));

/** A new model keeps the duration and the ratio where the new model allows them. */
export function modelChangePatch(shot: StoryboardShot, model: string): Partial<StoryboardShot> {
  const c = shotChoice(shot);
  return { model, duration: keepOr(c.duration, getDurationsForModel(model, c.resolution)), ratio: keepOr(c.ratio, ratioOptions(model)) };
}

/** A new resolution re-checks the duration. */
export function resolutionChangePatch(shot: StoryboardShot, resolution: string): Partial<StoryboardShot> {
  const c = shotChoice(shot);
  return { resolution, duration: keepOr(c.duration, getDurationsForModel(c.model, resolution)) };
}

export const durationLabel = (d: string) => d.replace(/s/g, "秒");

/** Frame mode: the model takes first and last frames and the shot asks for them. */
export const inFrameMode = (shot: StoryboardShot) => supportsStartEndFrames(shotChoice(shot).model) && shot.enableFrames === true;

export type ShotMedia = "frames" | "video" | "generating" | "images" | "empty";

/** What the media area shows, in order of precedence. */
export function shotMedia(shot: StoryboardShot): ShotMedia {
  if (inFrameMode(shot)) return "frames";
  if (shot.video_url) return "video";
  if (shot.status === "generating") return "generating";
  return shotImages(shot).length > 0 ? "images" : "empty";
}

/** Progress shown on the badge and the bar; 0 hides both. */
export function shotProgress(shot: StoryboardShot): number {
  const p = typeof shot.generatingProgress === "number" ? shot.generatingProgress : 0;
  return p > 0 ? Math.min(100, p) : 0;
}

export const isShotBusy = (shot: StoryboardShot) => shot.status === "generating" || (shot.generatingProgress ?? 0) > 0;

/** Grid view columns by shot count. */
export function gridColumns(count: number): number {
  if (count <= 4) return 2;
  if (count <= 9) return 3;
  if (count <= 16) return 4;
  return 5;
}

/** A catalog entry's label in the model choices. */
export function videoModelLabel(config: ModelConfig): string {
  const provider = config.provider ?? "";
  const base = provider || config.modelName || config.id;
  const official = (provider.startsWith("Seedream") || provider.startsWith("Seedance")) && !provider.includes("API");
  return official ? `${base} Official` : base;
}

export const videoModels = (configs: readonly ModelConfig[] | undefined) => (configs ?? []).filter((c) => c.type === "Video");

/** The shot's prompt for the lightbox and the row's fallbacks. */
export const shotPromptText = (shot: StoryboardShot, n: number) => shot.prompt || shot.description || `镜头 ${n}`;
