// The page's client of the music API offered by relays, plus the one chat call that writes
// lyrics. JSON operations answer a result record and never throw.
// (Outline: the bodies come with the music-client work.)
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
}

export const DEFAULT_MUSIC_MODEL = "suno-v4";

/** The model version the music API takes for a model id. */
export function musicModelVersion(modelId: string): string {
  throw new Error(`musicModelVersion(${modelId}) is not built yet`);
}

const notYet = <T>(what: string): Promise<ServiceResult<T>> => Promise.resolve({ success: false, error: `${what} is not built yet` });

export class ApiService {
  baseUrl = DEFAULT_BASE_URL;
  apiKey = "";
  configs: ModelConfig[] = [];

  updateConfig(baseUrl?: string, apiKey?: string, configs?: ModelConfig[]): void {
    if (baseUrl) this.baseUrl = baseUrl.replace(/\/+$/, "");
    if (apiKey) this.apiKey = apiKey;
    if (configs && configs.length > 0) this.configs = configs;
  }
  generateMusic(params: MusicParams, target?: ServiceTarget): Promise<ServiceResult<MusicGenerationData>> {
    return notYet(`generateMusic(${params.mode}, ${typeof target})`);
  }
  getMusicTaskStatus(taskId: string, modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return notYet(`getMusicTaskStatus(${taskId}, ${String(modelId)}, ${typeof target})`);
  }
  getMusicByClipIds(clipIds: readonly string[], modelId?: string, target?: ServiceTarget): Promise<ServiceResult> {
    return notYet(`getMusicByClipIds(${clipIds.length}, ${String(modelId)}, ${typeof target})`);
  }
}

/** The one instance of the page. */
export const apiService = new ApiService();
