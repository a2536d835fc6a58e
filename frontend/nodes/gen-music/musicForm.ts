// The music node's rules that need no React: versions, chips, audio tests, the continuation
// request, the service target and the lyrics prompt.
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import type { MusicParams } from "../../generation/musicService";

export const MUSIC_VERSIONS: readonly { label: string; value: string }[] = [
  { label: "v3.0", value: "suno-v3.0" },
  { label: "v3.5", value: "suno-v3.5" },
  { label: "v4", value: "suno-v4" },
  { label: "v4.5", value: "suno-v4.5" },
  { label: "v4.5+", value: "suno-v4.5+" },
  { label: "v5", value: "suno-v5" },
];

export const GENRES = ["Pop", "Rock", "Electronic", "Cinematic", "Jazz", "Classical", "Hip-Hop", "Country", "R&B", "Folk"] as const;

export const AUDIO_EXTENSIONS = ["mp3", "wav", "ogg", "m4a", "aac", "flac"] as const;

export type MusicMode = "inspiration" | "custom" | "extend";

export interface MusicForm {
  mode: MusicMode;
  prompt: string;
  lyrics: string;
  tags: string;
  title: string;
  model: string;
  isInstrumental: boolean;
  extendTime: number;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function versionLabel(value: string): string {
  return MUSIC_VERSIONS.find((v) => v.value === value)?.label ?? "v4";
}

export function formOf(node: NodeRecord): MusicForm {
  const s = node.settings;
  const mode: MusicMode = s.mode === "custom" || s.mode === "extend" ? s.mode : "inspiration";
  const extendTime = Number(s.extendTime ?? 0);
  return {
    mode, prompt: node.prompt ?? "", lyrics: str(s.lyrics), tags: str(s.tags), title: str(s.title), model: str(s.model) || "suno-v4",
    isInstrumental: s.isInstrumental === true, extendTime: Number.isFinite(extendTime) ? extendTime : 0,
  };
}

/** The node's patch for a form: the result fields in the old settings stay. */
export function formPatch(node: NodeRecord, form: MusicForm): Pick<NodeRecord, "prompt" | "settings"> {
  const { mode, lyrics, tags, title, model, isInstrumental, extendTime } = form;
  return {
    prompt: mode === "inspiration" ? form.prompt : "",
    settings: { ...node.settings, mode, lyrics: mode === "inspiration" ? "" : lyrics, tags, title, model, isInstrumental, extendTime },
  };
}

/** Appends a genre chip unless it is already one of the tags. */
export function addGenre(tags: string, genre: string): string {
  if (!tags.trim()) return genre;
  if (tags.split(",").map((t) => t.trim()).includes(genre)) return tags;
  return `${tags}, ${genre}`;
}

export const sliderMax = (extendTime: number): number => Math.max(120, extendTime + 30);

export const continuationMv = (version: string): string => (version.includes("v3.5") ? "chirp-v3-5" : "chirp-v4");

export function isAudioUrl(url: string): boolean {
  if (url.startsWith("data:audio")) return true;
  const path = (url.split("?")[0] ?? "").toLowerCase();
  return AUDIO_EXTENSIONS.some((ext) => path.endsWith(`.${ext}`));
}

export const isLooseAudioUrl = (url: string): boolean => isAudioUrl(url) || (url.startsWith("blob:") && url.length > 10);

export function isAudioFile(file: { type: string; name: string }): boolean {
  const name = file.name.toLowerCase();
  return file.type.startsWith("audio/") || AUDIO_EXTENSIONS.some((ext) => name.endsWith(`.${ext}`));
}

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1) : "mp3";
}

/** A service id kept to a plain file name: separators and reserved characters become "_". */
export function timingFileName(clipId: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are reserved in file names too
  return `timing_${clipId.replace(/[/\\:*?"<>|\u0000-\u001f]/g, "_")}.json`;
}

/** The continuation request: lyrics, else description, else title, else a fixed prompt. */
export function continuationRequest(form: MusicForm, clipId: string, at: number): MusicParams & { mv: string } {
  return {
    mode: "extend",
    prompt: form.lyrics || form.prompt || form.title || "继续创作",
    mv: continuationMv(form.model),
    title: form.title || "续写音乐",
    tags: form.tags || "",
    continue_at: at,
    continue_clip_id: clipId,
    task: "extend",
    make_instrumental: form.isInstrumental,
    model: form.model,
  };
}

export const LYRICS_SYSTEM_MESSAGE = [
  "你是一位专业的作词人。请根据用户给出的音乐风格或歌曲名称，按照下面的段落模板创作一首完整的歌词。",
  "",
  "段落标签及含义：",
  "[Intro] - 引子/前奏",
  "[Verse 1/2] - 主歌部分，讲述故事",
  "[Pre-Chorus] - 导歌/预副歌，情绪逐渐上升",
  "[Chorus] - 副歌，最抓人的部分，通常重复多次",
  "[Bridge] - 桥段/连接段，改变调性或情绪",
  "[Outro] - 尾奏/结尾",
  "",
  "请严格按照模板格式输出，保持结构完整，歌词内容要符合用户描述的风格和主题。",
].join("\n");

export function lyricsMessages(input: string): { role: "system" | "user"; content: string }[] {
  return [
    { role: "system", content: LYRICS_SYSTEM_MESSAGE },
    { role: "user", content: `请根据以下描述创作歌词：${input}\n\n参考模板格式，创作一首完整的歌词。` },
  ];
}

/** The chat entry for lyrics: the chosen one, else the first Chat entry. */
export function lyricsChatEntry(configs: readonly ModelConfig[], chosen: string | undefined): ModelConfig | undefined {
  const chats = configs.filter((c) => c.type === "Chat");
  return chats.find((c) => c.id === chosen) ?? chats[0];
}
