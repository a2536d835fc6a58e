// The static vocabulary of the generation side: the models the user can pick, the endpoint
// presets, the option lists the generation nodes offer.
import type { ModelConfig } from "../common/modelConfig";
import {
  ARK_PROXY_URL, BACKUP_BASE_URL, DASHSCOPE_PROXY_URL, DEFAULT_BASE_URL, GEMINI_API_BASE_URL, GRSAI_BASE_URL, JIMENG_API_BASE_URL,
  LOCAL_RECEIVER_URL, MJ_BASE_URL, SEEDANCE2_RELAY_URL,
} from "./endpoints";

export type { ApiStatus, ModelConfig } from "../common/modelConfig";
export {
  ARK_PROXY_URL, BACKUP_BASE_URL, DASHSCOPE_PROXY_URL, DEFAULT_BASE_URL, GEMINI_API_BASE_URL, GRSAI_BASE_URL, MJ_BASE_URL, SEEDANCE2_RELAY_URL,
} from "./endpoints";

export interface EndpointPreset {
  id: string;
  name: string;
  baseUrl: string;
  description: string;
  isDefault?: boolean;
}

export const DEFAULT_ENDPOINT_PRESET: Readonly<EndpointPreset> = { id: "comfly", name: "Comfly AI", baseUrl: DEFAULT_BASE_URL, description: "默认 API 端点", isDefault: true };

export const ENDPOINT_PRESETS: readonly EndpointPreset[] = [
  DEFAULT_ENDPOINT_PRESET,
  { id: "t8star", name: "T8Star", baseUrl: BACKUP_BASE_URL, description: "备用 API 端点" },
  { id: "midjourney", name: "Midjourney", baseUrl: MJ_BASE_URL, description: "Midjourney 官方" },
  { id: "custom", name: "自定义", baseUrl: "", description: "用户自定义端点" },
];

export const JIMENG_API_CONFIG = Object.freeze({
  API_BASE_URL: JIMENG_API_BASE_URL,
  SESSION_STORAGE_KEY: "corvalendix_jimeng_session_id",
  USE_LOCAL_FILE_KEY: "corvalendix_jimeng_use_local_file",
});

export const LOCAL_SERVER_CONFIG = Object.freeze({ SERVER_URL: LOCAL_RECEIVER_URL, PING_INTERVAL: 30000 });

export const RETIRED_MODEL_IDS: readonly string[] = [
  "gemini-image", "qwen-image", "doubao-seedream", "jimeng", "kling-v1-6", "wan-2.5", "google-veo3.1", "deepseek-v3",
];

export const DEFAULT_RATIOS = ["Auto", "1:1", "16:9", "9:16", "4:3", "3:4", "21:9", "3:2", "2:3"] as const;
export const GROK_VIDEO_RATIOS = ["3:2", "2:3", "1:1"] as const;
export const GROK_IMAGE_RATIOS = ["Auto", "1:1", "16:9", "9:16", "3:2", "2:3"] as const;
export const GEMINI_FLASH_IMAGE_RATIOS = [
  "Auto", "1:1", "1:4", "1:8", "2:3", "3:2", "3:4", "4:1", "4:3", "4:5", "5:4", "8:1", "9:16", "16:9", "21:9",
] as const;
export const GEMINI_IMAGE_RATIOS = ["Auto", "1:1", "2:3", "3:2", "3:4", "4:3", "4:5", "5:4", "9:16", "16:9", "21:9"] as const;
export const DEFAULT_RESOLUTIONS = ["Auto", "1K", "2K", "4K"] as const;

export interface VersionOption {
  label: string;
  value: string;
}

export const MJ_VERSION_OPTIONS: readonly VersionOption[] = [
  { label: "MJ V7", value: "--v 7" }, { label: "MJ V6.1", value: "--v 6.1" }, { label: "MJ V6", value: "--v 6" },
  { label: "MJ V5.2", value: "--v 5.2" }, { label: "MJ V5.1", value: "--v 5.1" }, { label: "Niji V7", value: "--niji 7" },
  { label: "Niji V6", value: "--niji 6" }, { label: "Niji V5", value: "--niji 5" }, { label: "Niji V4", value: "--niji 4" },
];

export const SUNO_VERSION_OPTIONS: readonly VersionOption[] = ["v3.0", "v3.5", "v4", "v4.5", "v4.5+", "v5"].map((v) => ({ label: v, value: `suno-${v}` }));

/** Every whole second from `from` to `to`, as "4s" … "15s". */
export function secondsRange(from: number, to: number): string[] {
  return Array.from({ length: to - from + 1 }, (_, i) => `${from + i}s`);
}

type Row = [id: string, provider: string, modelName: string, url: string, durations?: string[], resolutions?: string[]];

const entries = (type: ModelConfig["type"], rows: Row[]): ModelConfig[] =>
  rows.map(([id, provider, modelName, url, durations, resolutions]) => ({
    id, provider, modelName, type, key: "", url, ...(durations && { durations }), ...(resolutions && { resolutions }),
  }));

const R = DEFAULT_BASE_URL;
const G = GEMINI_API_BASE_URL;
const S = GRSAI_BASE_URL;
const Z = SEEDANCE2_RELAY_URL;
const J = JIMENG_API_BASE_URL;
const D = DASHSCOPE_PROXY_URL;
const A = ARK_PROXY_URL;

const VIDU_RES = ["360p", "540p", "720p", "1080p"];
const SEEDANCE_RES = ["480P", "720P", "1080P"];
const P720_1080 = ["720P", "1080P"];
const S5_10 = ["5s", "10s"];

const CHAT: Row[] = [
  ["gemini-3-pro", "Gemini 3 Pro", "gemini-3-pro-preview", R],
  ["gemini-3.1-pro", "Gemini 3.1 Pro", "gemini-3.1-pro-preview", R],
  ["gemini-3-flash-thinking", "Gemini 3 Flash Thinking", "gemini-3-flash-preview-thinking-128", R],
  ["gemini-3.1-flash-lite-preview", "Gemini 3.1 Flash Lite", "gemini-3.1-flash-lite-preview", R],
  ["gpt-5-1", "GPT 5.1", "gpt-5.1", R],
  ["gpt-5-2", "GPT 5.2", "gpt-5.2", R],
  ["gpt-5-3-codex", "GPT 5.3", "gpt-5.3-codex", R],
  ["gpt-5.4", "GPT 5.4", "gpt-5.4", R],
  ["gpt-5.4-pro", "GPT 5.4 Pro", "gpt-5.4-pro", R],
  ["deepseek-v3-1-250821-thinking", "DeepSeek V3", "deepseek-v3-1-250821-thinking", R],
  ["gpt-4o", "GPT-4o", "gpt-4o", R],
  ["claude-opus-4-5", "Claude 4.5", "claude-opus-4-5-20251101-thinking", R],
  ["claude-opus-4-6", "Claude 4.6", "claude-opus-4-6", R],
  ["kimi-k2.5", "Kimi K2.5", "kimi-k2.5", R],
  ["grok-4", "Grok 4", "grok-4", R],
  ["grok-4-fast-non-reasoning", "Grok 4 Fast", "grok-4-fast-non-reasoning", R],
  ["minimax-m2.5-highspeed", "MiniMax M2.5 Highspeed", "MiniMax-M2.5-highspeed", R],
  ["minimax-m2.7", "MiniMax M2.7", "MiniMax-M2.7", R],
  ["glm-5-turbo", "GLM 5 Turbo", "glm-5-turbo", R],
  ["doubao-seed-2-0-pro-260215", "Seedance Doubao Seed 2.0 Pro", "doubao-seed-2-0-pro-260215", A],
];

const IMAGE: Row[] = [
  ["nano-banana", "Nano Banana", "nano-banana", R],
  ["nano-banana-2", "Nano Banana Pro", "nano-banana-2", R],
  ["gemini-3.1-flash-image-preview", "Nano Banana 2", "gemini-3.1-flash-image-preview", R],
  ["grsai-nano-banana-fast", "Grsai Nano Banana", "nano-banana-fast", S],
  ["grsai-nano-banana-pro", "Grsai Nano Banana Pro", "nano-banana-pro", S],
  ["grsai-nano-banana-2", "Grsai Nano Banana 2", "nano-banana-2", S],
  ["gemini-3.1-flash-image-official", "Gemini 3.1 Flash Image 官", "gemini-3.1-flash-image-preview", G],
  ["gemini-3-pro-image-official", "Gemini 3 Pro Image 官", "gemini-3-pro-image-preview", G],
  ["gemini-2.5-flash-image-official", "Gemini 2.5 Flash Image 官", "gemini-2.5-flash-image", G],
  ["gpt-image", "GPT-4o Image", "gpt-4o-image", R],
  ["gpt-image-1.5", "GPT Image 1.5", "gpt-image-1.5", R],
  ["flux-kontext", "Flux Kontext", "flux-kontext-pro", R],
  ["qwen-image-edit", "Qwen Image Edit", "qwen-image-edit", R],
  ["grok-4.1-image", "Grok 4.1 Image", "grok-4.1-image", R],
  ["grok-4.2-image", "Grok 4.2 Image", "grok-4.2-image", R],
  ["z-image-official", "Z-Image Official", "z-image-turbo", D, undefined,
    ["1024*1024", "1024*1536", "1536*1024", "1280*720", "720*1280", "1120*1440", "1440*1120", "864*1536", "1536*864"]],
  ["z-image-turbo", "Z-Image Turbo (第三方)", "z-image-turbo", R],
  ["mj-v6", "Midjourney", "MJ V6", R],
  ["jimeng-5.0", "Jimeng 5.0", "jimeng-5.0", J],
  ["jimeng-4.6", "Jimeng 4.6", "jimeng-4.6", J],
  ["jimeng-4.5", "Jimeng 4.5", "jimeng-4.5", J],
  ["jimeng-4.1", "Jimeng 4.1", "jimeng-4.1", J],
  ["jimeng-4.0", "Jimeng 4.0", "jimeng-4.0", J],
  ["jimeng-3.1", "Jimeng 3.1", "jimeng-3.1", J],
  ["wan-2.6-image-official", "Wan 2.6 Image Official", "wan2.6-image", D, undefined,
    ["1280*1280", "1024*1024", "800*1200", "1200*800", "960*1280", "1280*960", "720*1280", "1280*720", "1344*576"]],
  ["seedream-4.5", "Seedream 4.5", "doubao-seedream-4-5-251128", A],
  ["seedream-4.0", "Seedream 4.0", "doubao-seedream-4-0-250828", A],
];

const VIDEO: Row[] = [
  ["sora-2", "Sora 2", "sora-2", R, ["5s", "10s", "15s"], ["720P", "1080P", "2K", "4K"]],
  ["sora-2-pro", "Sora 2 Pro", "sora-2-pro", R, ["10s", "15s", "25s"], ["720P", "1080P", "2K", "4K"]],
  ["google-veo3", "Google Veo 3.1", "veo3.1-components", R, ["8s"], ["720P", "4K"]],
  ["google-veo3.1-pro", "Google Veo 3.1 Pro", "veo3.1-pro", R, ["8s"], ["720P", "1080P", "4K"]],
  ["google-veo3.1-fast", "Google Veo 3.1 Fast", "veo3.1-fast", R, ["8s"], ["720P", "1080P"]],
  ["veo-3.1-official", "Veo 3.1 官", "veo-3.1-generate-preview", G, ["8s"], ["720P", "1080P", "4K"]],
  ["veo-3.1-fast-official", "Veo 3.1 Fast 官", "veo-3.1-fast-generate-preview", G, ["8s"], ["720P", "1080P", "4K"]],
  ["grok-3", "Grok3 Video", "grok-video-3", R, ["15s", "10s"], P720_1080],
  ["jimeng-video-3.0", "Jimeng Video 3.0", "jimeng-video-3.0", J, S5_10, P720_1080],
  ["jimeng-video-3.0-fast", "Jimeng Video 3.0 Fast", "jimeng-video-3.0-fast", J, S5_10, P720_1080],
  ["jimeng-video-3.0-pro", "Jimeng Video 3.0 Pro", "jimeng-video-3.0-pro", J, S5_10, P720_1080],
  ["jimeng-video-3.5-pro", "Jimeng Video 3.5 Pro", "jimeng-video-3.5-pro", J, ["5s", "10s", "12s"], P720_1080],
  ["jimeng-video-seedance-2.0", "Jimeng Seedance 2.0", "jimeng-video-seedance-2.0", J, secondsRange(4, 15), P720_1080],
  ["jimeng-video-seedance-2.0-fast", "Jimeng Seedance 2.0 Fast", "jimeng-video-seedance-2.0-fast", J, secondsRange(4, 15), P720_1080],
  ["hailuo-2.3", "Hailuo 2.3", "MiniMax-Hailuo-2.3", R, ["6s", "10s"], ["768P", "1080P"]],
  ["hailuo-2.3-fast", "Hailuo 2.3-Fast", "MiniMax-Hailuo-2.3-Fast", R, ["6s", "10s"], ["768P", "1080P"]],
  ["hailuo-2.0", "Hailuo 2.0", "MiniMax-Hailuo-02", R, ["6s", "10s"], ["512P", "768P", "1080P"]],
  ["wan-2.6", "Wan 2.6", "wan2.6-i2v", R, ["5s", "10s", "15s"], P720_1080],
  ["wan-2.6-official", "Wan 2.6 Official", "wan2.6-i2v-flash", D, secondsRange(2, 15), P720_1080],
  ["seedance-1.5-pro", "Seedance 1.5 pro", "doubao-seedance-1-5-pro-251215", A, secondsRange(4, 12), SEEDANCE_RES],
  ["seedance-1-0-pro", "Seedance 1.0 pro", "doubao-seedance-1-0-pro-250528", A, secondsRange(2, 12), SEEDANCE_RES],
  ["seedance-1-0-pro-fast", "Seedance 1.0 pro fast", "doubao-seedance-1-0-pro-fast-251015", A, secondsRange(2, 12), SEEDANCE_RES],
  ["seedance-1-0-lite-t2v", "Seedance 1.0 lite (文生)", "doubao-seedance-1-0-lite-t2v-250428", A, secondsRange(2, 12), SEEDANCE_RES],
  ["seedance-1-0-lite-i2v", "Seedance 1.0 lite (图生)", "doubao-seedance-1-0-lite-i2v-250428", A, secondsRange(2, 12), SEEDANCE_RES],
  ["seedance-2.0", "SeedanceDravenlo", "doubao-seedance-2.0", Z, secondsRange(4, 15), ["480p", "720p"]],
  ["kling-o1", "Kling O1", "kling-video-o1", R, secondsRange(3, 10), ["720p", "1080p"]],
  ["kling-v2-5-turbo", "Kling v2.5 Turbo", "kling-v2-5-turbo", R, S5_10, ["std", "pro"]],
  ["kling-video-v2-6", "Kling v2.6", "kling-v2-6", R, S5_10, ["std", "pro"]],
  ["kling-v3", "Kling 3.0", "kling-v3", R, secondsRange(3, 15), P720_1080],
  ["vidu-q2", "Vidu Q2", "viduq2-pro", R, S5_10, VIDU_RES],
  ["vidu-q2-turbo", "Vidu Q2 Turbo", "viduq2-turbo", R, S5_10, VIDU_RES],
  ["vidu-2.0", "Vidu 2.0", "vidu2.0", R, S5_10, VIDU_RES],
  ["vidu-q3-pro", "Vidu Q3 Pro", "viduq3-pro", R, S5_10, VIDU_RES],
  ["mj-video", "MJ Video", "mj-video", R, ["5s"]],
];

const MUSIC: Row[] = ["v3.0", "v3.5", "v4", "v4.5", "v4.5+", "v5"].map((v) => [`suno-${v}`, `Suno ${v}`, `suno-${v}`, R]);

/** The models offered by default, in picker order. Lists inside entries are shared: copy before changing. */
export const DEFAULT_MODEL_CONFIGS: readonly ModelConfig[] = [
  ...entries("Chat", CHAT), ...entries("Image", IMAGE), ...entries("Video", VIDEO), ...entries("Music", MUSIC),
];

/** Appended to the configuration list at every load; not part of the default list. */
export const SEEDANCE_API_CONFIGS: readonly ModelConfig[] = entries("Video", [
  ["seedance-1.5-pro-api", "Seedance 1.5 pro API", "doubao-seedance-1-5-pro-251215", R, secondsRange(4, 12)],
  ["seedance-1-0-pro-api", "Seedance 1.0 pro API", "doubao-seedance-1-0-pro-250528", R, S5_10],
  ["seedance-1-0-lite-t2v-api", "Seedance 1.0 lite (文生) API", "doubao-seedance-1-0-lite-t2v-250428", R, S5_10],
  ["seedance-1-0-lite-i2v-api", "Seedance 1.0 lite (图生) API", "doubao-seedance-1-0-lite-i2v-250428", R, S5_10],
]);

/** A fresh copy of an entry whose lists can be changed freely. */
export function copyConfig(config: ModelConfig): ModelConfig {
  return {
    ...config,
    ...(config.durations && { durations: [...config.durations] }),
    ...(config.resolutions && { resolutions: [...config.resolutions] }),
  };
}
