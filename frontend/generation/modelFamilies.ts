// How a model id is spoken to: family predicates and the option rules the nodes offer. Every
// function is pure and answers false (or the defaults) for a missing or empty id.
import {
  DEFAULT_MODEL_CONFIGS, DEFAULT_RATIOS, DEFAULT_RESOLUTIONS, GEMINI_FLASH_IMAGE_RATIOS, GEMINI_IMAGE_RATIOS, GROK_IMAGE_RATIOS, GROK_VIDEO_RATIOS,
  secondsRange,
} from "./catalog";

type Id = string | null | undefined;
type Test = (id: string) => boolean;

const guard = (test: Test) => (id: Id): boolean => typeof id === "string" && id !== "" && test(id);
const containsAny = (...parts: string[]): Test => (id) => parts.some((p) => id.includes(p));
const oneOf = (...ids: string[]): Test => (id) => ids.includes(id);

export const isJimengImageModel = guard(containsAny("jimeng-5.0", "jimeng-4.6", "jimeng-4.5", "jimeng-4.1", "jimeng-4.0", "jimeng-3.1"));
export const isJimengVideoModel = guard(containsAny("jimeng-video"));
export const isSeedance2Model = guard(oneOf("jimeng-video-seedance-2.0", "jimeng-video-seedance-2.0-fast", "seedance-2.0"));
export const isVeoOfficialModel = guard(oneOf("veo-3.1-official", "veo-3.1-fast-official"));
export const isVeoModel = guard((id) => containsAny("veo3", "google-veo")(id) || isVeoOfficialModel(id));
export const isVeoProModel = guard(containsAny("veo3.1-pro", "google-veo3.1-pro"));
export const isVeoFastModel = guard(containsAny("veo3.1-fast", "google-veo3.1-fast"));
export const isGrokVideoModel = guard(containsAny("grok"));
export const isSeedanceModel = guard(containsAny("seedance"));
export const isSeedanceApiModel = guard((id) => id.includes("seedance") && id.endsWith("-api"));
export const isSeedanceI2vModel = guard((id) => ["seedance-1.5-pro", "seedance-1-0-pro", "seedance-1-0-lite-i2v"].includes(id.replace(/-api$/, "")));
export const isSeedance15ProModel = guard(oneOf("seedance-1.5-pro", "seedance-1.5-pro-api"));
export const isSeedreamModel = guard((id) => id.startsWith("seedream-"));
export const isSeedreamApiModel = guard((id) => id.startsWith("seedream-") && id.endsWith("-api"));
export const isHailuoModel = guard((id) => id.startsWith("hailuo-"));
export const isHailuo02Model = guard(oneOf("hailuo-2.0"));
export const isKlingO1Model = guard(containsAny("kling-o1", "kling_o1"));
export const isKlingV25TurboModel = guard(containsAny("kling-v2-5-turbo", "kling-video-v2-5-turbo"));
export const isKlingV26Model = guard(containsAny("kling-video-v2-6", "kling-v2-6"));
export const isKlingV3Model = guard(containsAny("kling-v3"));
export const isViduModel = guard(oneOf("vidu-q2", "vidu-q2-turbo", "vidu-2.0", "vidu-q3-pro"));
export const isViduFramesModel = guard(oneOf("vidu-q2", "vidu-q2-turbo", "vidu-2.0"));
export const isMjVideoModel = guard(oneOf("mj-video"));
export const isWan26Model = guard((id) => oneOf("wan-2.6", "wan-2.6-official", "wan-2.6-image-official")(id) || id.includes("wan2.6"));
export const isWan26OfficialModel = guard(oneOf("wan-2.6-official"));
export const isWan26ImageOfficialModel = guard(oneOf("wan-2.6-image-official"));
export const isZImageOfficialModel = guard(oneOf("z-image-official"));
export const isGrokImageModel = guard(containsAny("grok-4.1-image", "grok-4.2-image"));
export const isGrsaiModel = guard((id) => id.startsWith("grsai-nano-banana"));
export const isGeminiImageOfficialModel = guard(oneOf("gemini-3.1-flash-image-official", "gemini-3-pro-image-official", "gemini-2.5-flash-image-official"));

/** Kling O1 takes this many subjects, images and videos together; the node and the picker cap at it. */
export const KLING_SUBJECT_LIMIT = 7;

/** The models whose video node offers a first/last-frame mode. */
export const supportsStartEndFrames = guard(
  (id) =>
    [isVeoModel, isVeoOfficialModel, isHailuo02Model, isJimengVideoModel, isKlingV25TurboModel, isKlingV26Model, isKlingV3Model].some((t) => t(id)) ||
    (isSeedanceModel(id) && isSeedanceI2vModel(id)) ||
    (isViduModel(id) && isViduFramesModel(id)),
);

/** The task path that the builder, the poller and the refresh append to the model's base URL. */
export function getSeedanceTaskPath(id: Id): string {
  if (id === "seedance-2.0") return "/zhonglian/api/v1/proxy/ark/contents/generations/tasks";
  if (isSeedanceApiModel(id)) return "/seedance/v3/contents/generations/tasks";
  return "/api/v3/contents/generations/tasks";
}

type Rule<A extends unknown[]> = readonly [when: (id: string, ...rest: A) => boolean, give: (id: string, ...rest: A) => readonly string[]];

/** The answer of the first rule that matches; the fall-back for a missing id or no match. */
function firstMatch<A extends unknown[]>(rules: readonly Rule<A>[], fallback: readonly string[], id: Id, ...rest: A): string[] {
  if (!id) return [...fallback];
  const rule = rules.find(([when]) => when(id, ...rest));
  return [...(rule ? rule[1](id, ...rest) : fallback)];
}

const is = (...ids: string[]) => oneOf(...ids);
const list = (...values: string[]) => () => values;

const RATIO_RULES: readonly Rule<[]>[] = [
  [is("grok-4.1-image", "grok-4.2-image"), () => GROK_IMAGE_RATIOS],
  [containsAny("grok"), () => GROK_VIDEO_RATIOS],
  [is("gemini-3.1-flash-image-preview", "gemini-3.1-flash-image-official"), () => GEMINI_FLASH_IMAGE_RATIOS],
  [is("gemini-3-pro-image-official", "gemini-2.5-flash-image-official"), () => GEMINI_IMAGE_RATIOS],
];

export function getRatioOptions(id: Id): string[] {
  return firstMatch(RATIO_RULES, DEFAULT_RATIOS, id);
}

const RESOLUTION_RULES: readonly Rule<[duration?: string]>[] = [
  [is("nano-banana", "nano-banana-hd"), list("Auto", "HD")],
  [is("gpt-image", "gpt-image-1.5", "gpt-4o-image"), list()],
  [containsAny("sora-2"), list()],
  [containsAny("jimeng-5.0", "jimeng-4.6", "jimeng-4.5"), list("2K", "4K")],
  [is("seedance-2.0"), list("480p", "720p")],
  [
    is("jimeng-video-3.5-pro", "jimeng-video-3.0-pro", "jimeng-video-3.0-fast", "jimeng-video-3.0", "jimeng-video-seedance-2.0", "jimeng-video-seedance-2.0-fast"),
    list("720P", "1080P"),
  ],
  [is("grok-4.1-image", "grok-4.2-image"), list()],
  [containsAny("grok"), list("1080P", "720P")],
  [isVeoProModel, list("720P", "1080P", "4K")],
  [isVeoFastModel, list("720P", "1080P")],
  [isVeoOfficialModel, list("720P", "1080P", "4K")],
  [isVeoModel, list("720P", "1080P", "4K")],
  [is("hailuo-2.0"), list("512P", "768P", "1080P")],
  [is("hailuo-2.3", "hailuo-2.3-fast"), list("768P", "1080P")],
  [isWan26Model, list("720P", "1080P")],
  [isSeedanceModel, list("480P", "720P", "1080P")],
  [isKlingO1Model, list("720p", "1080p")],
  [(id) => isKlingV25TurboModel(id) || isKlingV26Model(id), list("std", "pro")],
  [isKlingV3Model, list("720P", "1080P")],
  [
    isViduModel,
    (id, duration) => (id !== "vidu-2.0" ? ["540p", "720p", "1080p"] : duration === "8s" ? ["720p"] : ["360p", "720p", "1080p"]),
  ],
  [is("z-image-official"), list()],
  [is("gemini-3.1-flash-image-preview", "gemini-3.1-flash-image-official"), list("Auto", "512px", "1K", "2K", "4K")],
  [is("gemini-3-pro-image-official"), list("Auto", "1K", "2K", "4K")],
  [is("gemini-2.5-flash-image-official"), list("Auto")],
  [is("seedream-4.5", "seedream-4.5-api"), list("2K", "4K")],
  [is("seedream-4.0", "seedream-4.0-api"), list("1K", "2K", "4K")],
];

/** The resolutions a node offers; an empty list means no choice is shown. */
export function getResolutionOptions(id: Id, duration?: string): string[] {
  return firstMatch(RESOLUTION_RULES, DEFAULT_RESOLUTIONS, id, duration);
}

const catalogDurations = (id: string) => DEFAULT_MODEL_CONFIGS.find((c) => c.id === id)?.durations;
const FIVE_TEN_FIFTEEN = ["5s", "10s", "15s"];

const DURATION_RULES: readonly Rule<[resolution?: string]>[] = [
  [isKlingO1Model, () => secondsRange(3, 10)],
  [(id) => isKlingV25TurboModel(id) || isKlingV26Model(id), list("5s", "10s")],
  [isKlingV3Model, () => secondsRange(3, 15)],
  [is("hailuo-2.3", "hailuo-2.3-fast", "hailuo-2.0"), (_id, resolution) => (resolution === "1080P" ? ["6s"] : ["6s", "10s"])],
  [is("vidu-q3-pro"), () => secondsRange(1, 16)],
  [is("vidu-q2", "vidu-q2-turbo"), () => secondsRange(1, 10)],
  [is("vidu-2.0"), list("4s", "8s")],
  [(id) => Boolean(catalogDurations(id)), (id) => catalogDurations(id) ?? []],
  [is("jimeng-video-3.0", "jimeng-video-3.0-fast", "jimeng-video-3.0-pro"), list("5s", "10s")],
  [is("jimeng-video-3.5-pro"), list("5s", "10s", "12s")],
  [is("jimeng-video-seedance-2.0", "jimeng-video-seedance-2.0-fast"), () => secondsRange(4, 15)],
  [containsAny("sora-2-pro"), list("15s", "25s")],
  [containsAny("sora"), () => FIVE_TEN_FIFTEEN],
  [containsAny("veo"), list("8s")],
  [containsAny("grok"), list("15s", "10s")],
  [(id) => id.startsWith("hailuo-"), list("6s", "10s")],
  [isWan26Model, () => FIVE_TEN_FIFTEEN],
  [is("seedance-1.5-pro", "seedance-1.5-pro-api"), () => secondsRange(4, 12)],
  [isSeedanceApiModel, list("5s", "10s")],
  [isSeedanceModel, () => secondsRange(2, 12)],
];

/** The durations a node offers for a model and the chosen resolution. */
export function getDurationsForModel(id: Id, resolution?: string): string[] {
  return firstMatch(DURATION_RULES, FIVE_TEN_FIFTEEN, id, resolution);
}

export function getDefaultDurationForModel(id: Id): string {
  return getDurationsForModel(id)[0] ?? "5s";
}
