// The page's client of the music API offered by relays, plus the one chat call that writes
// lyrics. JSON operations answer a result record and never throw.
import { isJsonRecord as isRecord } from "../common/jsonRecords";
import type { ModelConfig } from "../common/modelConfig";
import { DEFAULT_BASE_URL } from "./endpoints";

export type ServiceResult<T = unknown> = { success: true; data: T } | { success: false; error: string };

/** A caller's own relay and key, so overlapping callers never mix one's key with another's base. */
export interface ServiceTarget {
  baseUrl?: string;
  apiKey?: string;
}

export interface MusicGenerationData {
  task_id: string;
  clip_ids?: string[];
  clips?: unknown[];
}

export interface MusicParams {
  mode: "inspiration" | "custom" | "extend";
  prompt?: string;
  tags?: string;
  title?: string;
  continue_at?: number;
  continue_clip_id?: string;
  task?: string;
  make_instrumental?: boolean;
  model?: string;
  infill_start_s?: number;
  infill_end_s?: number;
  /** A continuation's own version text; the model's otherwise. */
  mv?: string;
}

/** What `getAudioUploadSignature` answers in `data`: where and with which fields to upload. */
export interface AudioUploadSignature {
  id: string;
  url: string;
  fields: Record<string, string>;
}

export const DEFAULT_MUSIC_MODEL = "suno-v4";

// Tested in this order: "v4.5" must not fall to a shorter match first.
const MODEL_VERSIONS: readonly (readonly [string, string])[] = [
  ["v3.0", "chirp-v3-0"],
  ["v3.5", "chirp-v3-5"],
  ["v4.5", "chirp-v4-5"],
  ["v5", "chirp-v5"],
];

/** The model version the music API takes for a model id. */
export function musicModelVersion(modelId: string): string {
  return MODEL_VERSIONS.find(([part]) => modelId.includes(part))?.[1] ?? "chirp-v4";
}

const trimSlashes = (url: string): string => url.replace(/\/+$/, "");

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));


const nonEmptyArray = (v: unknown): v is unknown[] => Array.isArray(v) && v.length > 0;

/** The first of `keys` holding a text or number, as text. */
function firstId(record: Record<string, unknown>, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const v = record[key];
    if ((typeof v === "string" && v !== "") || typeof v === "number") return String(v);
  }
  return undefined;
}

/** Reads a generation reply into task or clip ids; undefined when it holds neither. */
function readGeneration(data: unknown): MusicGenerationData | undefined {
  if (isRecord(data) && Array.isArray(data.clips)) {
    const clips: unknown[] = data.clips;
    const ids = clips.flatMap((c) => (isRecord(c) && typeof c.id === "string" && c.id !== "" ? [c.id] : []));
    if (ids.length > 0) {
      console.log("[generateMusic] Got clips array, extracted clip_ids:", ids);
      return { task_id: "", clip_ids: ids, clips };
    }
  }
  if (isRecord(data) && "data" in data) {
    if (Array.isArray(data.data)) return { task_id: "", clip_ids: data.data.map(String) };
    if (typeof data.data === "string") return { task_id: data.data };
  }
  if (typeof data === "string") return { task_id: data };
  if (Array.isArray(data)) return { task_id: "", clip_ids: data.map(String) };
  if (isRecord(data)) {
    const taskId = firstId(data, ["task_id", "taskId", "id"]);
    if (taskId !== undefined) return { task_id: taskId };
    const ids = [data.clip_ids, data.clipIds, data.ids].find(nonEmptyArray);
    if (ids) return { task_id: "", clip_ids: ids.map(String) };
  }
  return undefined;
}

function generationBody(params: MusicParams, mv: string): Record<string, unknown> {
  if (params.make_instrumental && params.mode === "inspiration") {
    return { gpt_description_prompt: params.prompt ?? "", mv, prompt: "", make_instrumental: true };
  }
  if (params.make_instrumental) {
    // The flag is sent here too, or the node's instrumental switch would be lost.
    return {
      prompt: params.prompt ?? "",
      tags: params.tags ?? "",
      mv,
      title: params.title ?? "",
      continue_clip_id: params.continue_clip_id ?? null,
      continue_at: params.continue_at ?? null,
      infill_start_s: params.infill_start_s ?? null,
      infill_end_s: params.infill_end_s ?? null,
      make_instrumental: true,
    };
  }
  return {
    prompt: params.prompt ?? "",
    mv,
    title: params.title ?? "",
    tags: params.tags ?? "",
    continue_at: params.continue_at ?? 0,
    continue_clip_id: params.continue_clip_id ?? "",
    ...(params.task === "extend" ? { task: "extend" } : {}),
    make_instrumental: false,
  };
}

const post = (body: unknown): RequestInit => ({ method: "POST", body: JSON.stringify(body) });
const GET: RequestInit = { method: "GET" };

export class ApiService {
  baseUrl = DEFAULT_BASE_URL;
  apiKey = "";
  configs: ModelConfig[] = [];

  /** Only non-empty arguments replace the instance's values. */
  updateConfig(baseUrl?: string, apiKey?: string, configs?: ModelConfig[]): void {
    if (baseUrl) this.baseUrl = trimSlashes(baseUrl);
    if (apiKey) this.apiKey = apiKey;
    if (configs && configs.length > 0) this.configs = configs;
  }

  getModelConfig(modelId: string): ModelConfig | undefined {
    return this.configs.find((c) => c.id === modelId);
  }

  getApiKey(modelId?: string): string {
    const entry = modelId === undefined ? undefined : this.getModelConfig(modelId);
    return entry?.key || this.apiKey;
  }

  getBaseUrl(modelId?: string): string {
    const entry = modelId === undefined ? undefined : this.getModelConfig(modelId);
    return trimSlashes(entry?.url || this.baseUrl);
  }

  /** Fetches base URL + path; a caller's own target wins over the model entry and the instance. */
  async request<T = unknown>(path: string, init: RequestInit = {}, modelId?: string, target?: ServiceTarget): Promise<ServiceResult<T>> {
    const baseUrl = target?.baseUrl ? trimSlashes(target.baseUrl) : this.getBaseUrl(modelId);
    const key = target?.apiKey || this.getApiKey(modelId);
    const headers = new Headers({ "Content-Type": "application/json", Authorization: `Bearer ${key}` });
    new Headers(init.headers).forEach((value, name) => headers.set(name, value));
    try {
      const res = await fetch(baseUrl + path, { ...init, headers });
      if (!res.ok) return { success: false, error: `HTTP ${res.status}: ${await res.text()}` };
      return { success: true, data: (await res.json()) as T };
    } catch (e) {
      return { success: false, error: errorText(e) };
    }
  }

  /** The request record's `model` also picks the entry whose relay and key are used. */
  chatCompletion(body: { model?: string } & Record<string, unknown>, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request("/v1/chat/completions", post(body), body.model, target);
  }

  async generateMusic(params: MusicParams, target?: ServiceTarget): Promise<ServiceResult<MusicGenerationData>> {
    const modelId = params.model || DEFAULT_MUSIC_MODEL;
    const body = generationBody(params, musicModelVersion(modelId));
    const result = await this.request("/suno/generate", post(body), modelId, target);
    if (!result.success) return result;
    const data = readGeneration(result.data);
    if (data) return { success: true, data };
    console.error("[generateMusic] Failed to parse response:", result.data);
    return { success: false, error: `无法解析 API 响应: ${String(JSON.stringify(result.data)).slice(0, 200)}...` };
  }

  getMusicTaskStatus(taskId: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request(`/suno/fetch/${encodeURIComponent(taskId)}`, GET, modelId, target);
  }

  getMusicByClipIds(clipIds: readonly string[], modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request(`/suno/feed/${clipIds.map(encodeURIComponent).join(",")}`, GET, modelId, target);
  }

  getBackendTaskStatus(taskId: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request(`/v1/tasks/${encodeURIComponent(taskId)}`, GET, modelId, target);
  }

  /** A file name without an extension asks for "mp3". */
  getAudioUploadSignature(extension?: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult<AudioUploadSignature>> {
    return this.request<AudioUploadSignature>("/suno/uploads/audio", post({ extension: extension || "mp3" }), modelId, target);
  }

  /** Posts the form to a storage upload URL (no key): every field in its order, then the file. */
  uploadAudioToS3(url: string, fields: Record<string, string>, file: Blob, onProgress?: (percent: number) => void): Promise<boolean> {
    let form: FormData;
    try {
      form = new FormData();
      for (const [name, value] of Object.entries(fields)) form.append(name, value);
      form.append("file", file);
    } catch (e) {
      console.error("[Upload Audio] Error:", e);
      return Promise.resolve(false);
    }
    return new Promise<boolean>((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.upload.onprogress = (e) => {
        if (e.lengthComputable && e.total > 0) onProgress?.(Math.round((e.loaded / e.total) * 100));
      };
      xhr.onload = () => {
        if (xhr.status >= 200 && xhr.status < 300) resolve(true);
        else reject(new Error(`Upload failed with status ${xhr.status}`));
      };
      xhr.onerror = () => reject(new Error("Upload failed"));
      xhr.onabort = () => reject(new Error("Upload aborted"));
      xhr.open("POST", url);
      xhr.send(form);
    });
  }

  reportUploadFinish(id: string, fileName: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    const body = { upload_type: "file_upload", upload_filename: fileName };
    return this.request(`/suno/uploads/audio/${encodeURIComponent(id)}/upload-finish`, post(body), modelId, target);
  }

  getUploadStatus(id: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request(`/suno/uploads/audio/${encodeURIComponent(id)}`, GET, modelId, target);
  }

  initializeAudioClip(id: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request(`/suno/uploads/audio/${encodeURIComponent(id)}/initialize-clip`, post({}), modelId, target);
  }

  /** A reply whose `data` names the task gives its id; every other outcome comes back unchanged. */
  async extendMusic(params: MusicParams, target?: ServiceTarget): Promise<ServiceResult> {
    const modelId = params.model || DEFAULT_MUSIC_MODEL;
    const body = {
      prompt: params.prompt,
      mv: params.mv ?? musicModelVersion(modelId),
      title: params.title,
      tags: params.tags,
      continue_at: params.continue_at,
      continue_clip_id: params.continue_clip_id,
      task: params.task,
      make_instrumental: params.make_instrumental,
    };
    const result = await this.request("/suno/submit/music", post(body), modelId, target);
    if (!result.success) return result;
    const { data } = result;
    if (isRecord(data) && "data" in data && (typeof data.data === "string" || typeof data.data === "number")) {
      return { success: true, data: { task_id: String(data.data) } satisfies MusicGenerationData };
    }
    if (typeof data === "string") return { success: true, data: { task_id: data } satisfies MusicGenerationData };
    return result;
  }

  getMusicTiming(clipId: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return this.request(`/suno/act/timing/${encodeURIComponent(clipId)}`, GET, modelId, target);
  }
}

/** The one instance of the page. */
export const apiService = new ApiService();

/** The configuration entry of a music run: the model's own, else the first Suno entry. */
export function musicEntry(configs: readonly ModelConfig[], model: string): ModelConfig | undefined {
  // The model's own entry wins even when another Suno entry is listed first, or its key would be ignored.
  return configs.find((c) => c.id === model) ?? configs.find((c) => c.id.includes("suno"));
}

/** The relay and key of a music run; undefined without a key. */
export function musicTarget(configs: readonly ModelConfig[], globalApiKey: string, model: string): { baseUrl: string; apiKey: string } | undefined {
  const config = musicEntry(configs, model);
  const apiKey = config?.key || globalApiKey || "";
  if (!apiKey) return undefined;
  return { baseUrl: (config?.url || DEFAULT_BASE_URL).replace(/\/+$/, ""), apiKey };
}
