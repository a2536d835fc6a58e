// Which bottom-bar controls a generation node shows for its model, in their order, with the value
// each shows; and what choosing an option writes. Pure: the bar draws from this.
import { MJ_VERSION_OPTIONS } from "../../../generation/catalog";
import {
  getDurationsForModel, getRatioOptions, getResolutionOptions, isHailuoModel, isKlingO1Model, isKlingV25TurboModel, isKlingV26Model, isKlingV3Model,
  isMjVideoModel, isSeedance15ProModel, isSeedanceModel, isVeoModel, isViduModel, isWan26ImageOfficialModel, isWan26Model, supportsStartEndFrames,
} from "../../../generation/modelFamilies";
import type { ModelSettingsMemory } from "../../../canvas/modelMemory";

type Settings = Readonly<Record<string, unknown>>;

export interface BarOption {
  value: string;
  label: string;
}

export interface BarControl {
  /** Also the `activeDropdown` type of a dropdown. */
  id: string;
  kind: "dropdown" | "checkbox" | "button" | "ratio" | "fixed";
  value: string;
  tooltip?: string;
  options?: BarOption[];
  checked?: boolean;
  disabled?: boolean;
}

export interface BarContext {
  /** A first or last frame is connected to the frames ports. */
  framesConnected?: boolean;
  klingImageCount?: number;
}

export const isMidjourneyModel = (id: string): boolean => id !== "mj-video" && !isMjVideoModel(id) && (id.includes("mj") || id.toLowerCase().includes("midjourney"));
export const isPromptLibraryModel = (id: string): boolean => id.includes("nano-banana-2") || id.includes("gemini-3.1-flash-image-preview");
export const isGptImageModel = (id: string): boolean => id.includes("gpt-image") || id.includes("gpt-4o-image");

const BATCH_MODELS = [
  "nano-banana", "nano-banana-2", "gemini-3.1-flash-image-preview", "grsai-nano-banana-fast", "grsai-nano-banana-pro", "grsai-nano-banana-2", "gpt-image",
  "gpt-image-1.5", "flux-kontext", "z-image-turbo", "z-image-official",
];
const ASYNC_MODELS = [
  "nano-banana", "nano-banana-2", "gemini-3.1-flash-image-preview", "grsai-nano-banana-fast", "grsai-nano-banana-pro", "grsai-nano-banana-2", "gpt-image",
  "gpt-image-1.5", "qwen-image-edit",
];
export const BATCH_SIZES = [1, 2, 4, 9] as const;

const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const opts = (values: readonly string[]): BarOption[] => values.map((v) => ({ value: v, label: v }));
const inListOrFirst = (value: string | undefined, list: readonly string[], fallback: string) =>
  (value !== undefined && list.includes(value) ? value : list[0]) ?? fallback;
const KLING_MODES: BarOption[] = [{ value: "std", label: "std (高性能)" }, { value: "pro", label: "pro (高表现)" }];
const SOUND: BarOption[] = [{ value: "on", label: "声音 on" }, { value: "off", label: "声音 off" }];
export const FORCED_PRO = "pro (高表现)";

/** The count shown: the node's `batchSize`, else the model memory's count, else 1. */
export function shownBatchSize(settings: Settings, memory?: ModelSettingsMemory | null): number {
  const n = settings.batchSize ?? settings.batchCount ?? memory?.imageCount;
  return typeof n === "number" && n > 0 ? n : 1;
}

/** Frames mode is on and a frame is connected: Kling 2.5 Turbo / 2.6 run in pro. */
export function forcesPro(modelId: string, settings: Settings, ctx: BarContext): boolean {
  return (isKlingV25TurboModel(modelId) || isKlingV26Model(modelId)) && settings.veoFramesMode === true && ctx.framesConnected === true;
}

function viduDuration(modelId: string, settings: Settings): string {
  return str(settings.duration) ?? getDurationsForModel(modelId)[0] ?? "5s";
}

export function bottomBarControls(type: string, modelId: string, settings: Settings, ctx: BarContext = {}, memory?: ModelSettingsMemory | null): BarControl[] {
  const video = type === "gen-video";
  const image = type === "gen-image";
  const res = str(settings.resolution);
  const out: BarControl[] = [{ id: "model", kind: "dropdown", value: modelId }];
  if (isMidjourneyModel(modelId)) {
    const v = str(settings.mjVersion);
    out.push({ id: "mjVersion", kind: "dropdown", value: MJ_VERSION_OPTIONS.find((o) => o.value === v)?.label ?? "MJ V7", options: [...MJ_VERSION_OPTIONS] });
  }
  out.push({ id: "ratio", kind: "ratio", value: str(settings.ratio) ?? "Auto", options: opts(getRatioOptions(modelId)) });
  if (image && isGptImageModel(modelId)) {
    out.push({
      id: "quality", kind: "dropdown", tooltip: "图片质量", value: settings.gptImageQuality === "hd" ? "HD" : "Standard",
      options: [{ value: "standard", label: "Standard (标准)" }, { value: "hd", label: "HD (高清)" }],
    });
  }
  if (video) {
    const list = isHailuoModel(modelId) ? getDurationsForModel(modelId, res) : getDurationsForModel(modelId);
    out.push({ id: "duration", kind: "dropdown", value: inListOrFirst(str(settings.duration), list, "5s"), options: opts(list) });
  }
  if (image && !isMidjourneyModel(modelId) && !isWan26ImageOfficialModel(modelId)) {
    const list = getResolutionOptions(modelId);
    if (list.length > 0) out.push({ id: "resolution", kind: "dropdown", value: res ?? list[0]!, options: opts(list) });
  }
  if (video) {
    const framesOn = settings.veoFramesMode === true;
    const resControl = (id: string, list: string[], fallback: string, strict: boolean) =>
      out.push({ id, kind: "dropdown", value: strict ? inListOrFirst(res, list, fallback) : (res ?? list[0] ?? fallback), options: opts(list) });
    if (isVeoModel(modelId)) resControl("veo-res", getResolutionOptions(modelId), "720P", false);
    if (isViduModel(modelId)) resControl("vidu-res", getResolutionOptions(modelId, viduDuration(modelId, settings)), "720p", true);
    if (isSeedanceModel(modelId)) resControl("seedance-res", getResolutionOptions(modelId), "720P", true);
    if (isSeedance15ProModel(modelId)) {
      out.push({
        id: "seedance-audio", kind: "dropdown", tooltip: "有声视频 / 无声视频", value: settings.seedanceGenerateAudio === false ? "无声" : "有声",
        options: [{ value: "true", label: "有声" }, { value: "false", label: "无声" }],
      });
    }
    if (isHailuoModel(modelId)) {
      const all = getResolutionOptions(modelId);
      resControl("hailuo-res", framesOn ? all.filter((r) => r === "768P" || r === "1080P") : all, "768P", false);
    }
    if (modelId === "sora-2-pro") {
      const d = str(settings.duration) ?? "10s";
      const enabled = d === "10s" || d === "15s";
      out.push({
        id: "hd", kind: "checkbox", value: "HD", checked: enabled && settings.isHD === true, disabled: !enabled, tooltip: enabled ? "HD模式" : "HD仅支持10s和15s时长",
      });
    }
    if (isVeoModel(modelId) || supportsStartEndFrames(modelId)) out.push({ id: "frames", kind: "checkbox", value: "首尾帧", checked: framesOn });
    if (isWan26Model(modelId)) {
      out.push({ id: "wan26-res", kind: "dropdown", value: str(settings.wan26Resolution) ?? "720P", options: opts(["720P", "1080P"]) });
      const config = str(settings.wan26AudioConfig) ?? "none";
      const file = settings.wan26AudioFile as { name?: unknown } | undefined;
      const fileName = file && typeof file.name === "string" ? file.name : undefined;
      const shown = config === "none" ? "无音频" : config === "auto" ? "自动配乐" : file ? "音频✓" : "音频";
      out.push({
        id: "wan26-audio", kind: "dropdown", value: shown, tooltip: fileName ?? shown,
        options: [{ value: "none", label: "无音频" }, { value: "auto", label: "自动配乐" }, { value: "upload", label: "上传音频" }],
      });
      out.push({ id: "wan26-multishot", kind: "checkbox", value: "多镜头", tooltip: "多镜头叙事：生成包含多个镜头的视频", checked: settings.wan26MultiShot === true });
    }
    const klingMode = (id: string, key: string, tooltip: string, forcedTip: string) => {
      if (forcesPro(modelId, settings, ctx)) out.push({ id, kind: "fixed", value: FORCED_PRO, disabled: true, tooltip: forcedTip });
      else out.push({ id, kind: "dropdown", tooltip, value: KLING_MODES.find((m) => m.value === settings[key])?.label ?? KLING_MODES[0]!.label, options: KLING_MODES });
    };
    if (isKlingV25TurboModel(modelId)) klingMode("kling-v25-res", "klingV25Resolution", "Kling v2.5 Turbo 分辨率", "首尾帧模式下强制使用 pro (高表现) 模式");
    if (isKlingV26Model(modelId)) {
      klingMode("kling-v26-res", "klingV26Resolution", "Kling v2.6 模式", "首尾帧模式下强制使用 pro (高表现)");
      out.push({ id: "kling-v26-sound", kind: "dropdown", tooltip: "是否生成声音", value: settings.klingV26Sound === "on" ? "声音 on" : "声音 off", options: SOUND });
    }
    if (isKlingV3Model(modelId)) {
      out.push({ id: "kling-v3-res", kind: "dropdown", tooltip: "分辨率", value: res === "720P" || res === "1080P" ? res : "720P", options: opts(["720P", "1080P"]) });
      out.push({ id: "kling-v3-sound", kind: "dropdown", tooltip: "音画同步（默认开声音）", value: settings.klingV3Sound === "off" ? "声音 off" : "声音 on", options: SOUND });
    }
    if (isKlingO1Model(modelId) || isKlingV3Model(modelId)) {
      const n = Array.isArray(settings.klingSubjects) ? settings.klingSubjects.length : 0;
      const none = isKlingO1Model(modelId) ? "选择可灵主体" : "选择可灵主体（主体库）";
      out.push({ id: "kling-subjects", kind: "button", value: n > 0 ? String(n) : "主体", tooltip: n > 0 ? `已选择 ${n} 个主体` : none });
    }
    if (isKlingO1Model(modelId)) {
      const file = settings.klingVideoFile as { name?: unknown } | undefined;
      out.push({ id: "kling-video", kind: "button", value: file ? "视频✓" : "视频", tooltip: file && typeof file.name === "string" ? file.name : "上传视频" });
      const n = Array.isArray(settings.klingImages) ? settings.klingImages.length : (ctx.klingImageCount ?? 0);
      out.push({ id: "kling-images", kind: "button", value: n > 0 ? `图片(${n})` : "图片", tooltip: n > 0 ? `已上传 ${n} 张图片` : "上传图片" });
    }
  }
  if (image && BATCH_MODELS.includes(modelId)) {
    out.push({ id: "batchSize", kind: "dropdown", tooltip: "生成张数", value: `${shownBatchSize(settings, memory)}张`, options: BATCH_SIZES.map((n) => ({ value: String(n), label: `${n}张` })) });
  }
  if (image && ASYNC_MODELS.includes(modelId)) {
    const on = settings.useAsyncMode !== false;
    out.push({ id: "async", kind: "button", value: on ? "异步" : "同步", tooltip: on ? "异步模式（轮询）- 更稳定" : "同步模式（直接返回）- 更快但可能超时" });
  }
  out.push({ id: "run", kind: "button", value: "" }, { id: "collapse", kind: "button", value: "" });
  return out;
}

export interface ChoiceEffect {
  settings: Record<string, unknown>;
  memory?: ModelSettingsMemory;
  /** Wan "upload": the file chooser opens. */
  openAudioChooser?: boolean;
}

/** What choosing `value` in control `id` writes. */
export function chooseBarOption(id: string, value: string, modelId: string, settings: Settings): ChoiceEffect {
  switch (id) {
    case "mjVersion": return { settings: { mjVersion: value } };
    case "ratio": return { settings: { ratio: value }, memory: { aspectRatio: value } };
    case "quality": return { settings: { gptImageQuality: value } };
    case "duration": {
      const seconds = Number.parseInt(value, 10);
      const effect: ChoiceEffect = { settings: { duration: value }, ...(Number.isFinite(seconds) ? { memory: { videoDuration: seconds } } : {}) };
      const res = str(settings.resolution);
      if (modelId === "vidu-2.0" && value === "8s" && res !== undefined && !getResolutionOptions(modelId, value).includes(res)) {
        effect.settings.resolution = "720p";
        effect.memory = { ...effect.memory, videoResolution: "720p" };
      }
      return effect;
    }
    case "resolution": return { settings: { resolution: value }, memory: { resolution: value } };
    case "veo-res": case "vidu-res": case "seedance-res": case "hailuo-res":
      return { settings: { resolution: value }, memory: { videoResolution: value } };
    case "seedance-audio": {
      const on = value === "true";
      return { settings: { seedanceGenerateAudio: on }, memory: { seedanceGenerateAudio: on } };
    }
    case "hd": return { settings: { isHD: value === "true" } };
    case "frames": {
      const on = value === "true";
      const patch: Record<string, unknown> = { veoFramesMode: on };
      if (on && !isVeoModel(modelId) && (str(settings.resolution) ?? "768P") === "512P") patch.resolution = "768P";
      return { settings: patch };
    }
    case "wan26-res": return { settings: { wan26Resolution: value } };
    case "wan26-audio":
      if (value === "upload") return { settings: { wan26AudioConfig: "upload" }, openAudioChooser: true };
      return { settings: { wan26AudioConfig: value, wan26AudioFile: undefined, wan26AudioSegment: undefined } };
    case "wan26-multishot": return { settings: { wan26MultiShot: value === "true" } };
    case "kling-v25-res": return { settings: { klingV25Resolution: value } };
    case "kling-v26-res": return { settings: { klingV26Resolution: value } };
    case "kling-v26-sound": return { settings: { klingV26Sound: value } };
    case "kling-v3-res": return { settings: { resolution: value }, memory: { resolution: value } };
    case "kling-v3-sound": return { settings: { klingV3Sound: value } };
    case "batchSize": return { settings: { batchSize: Number(value) } };
    case "async": return { settings: { useAsyncMode: settings.useAsyncMode === false } };
    default: return { settings: {} };
  }
}

/** The forced-pro write: the mode key set to "pro" when it is not. */
export function forcedProPatch(modelId: string, settings: Settings, ctx: BarContext): Record<string, unknown> | null {
  if (!forcesPro(modelId, settings, ctx)) return null;
  const key = isKlingV25TurboModel(modelId) ? "klingV25Resolution" : "klingV26Resolution";
  return settings[key] === "pro" ? null : { [key]: "pro" };
}
