// Per-model settings last chosen by the user, and the model last used per node type.
// Both live in browser storage as JSON; failures are logged and never thrown.
import { isJsonRecord as isObject } from "../common/jsonRecords";

export const MODEL_SETTINGS_MEMORY_KEY = "corvalendix_model_settings_memory";
export const LAST_USED_MODEL_KEY = "corvalendix_last_used_model";

export interface ModelSettingsMemory {
  aspectRatio?: string;
  resolution?: string;
  imageCount?: number;
  videoResolution?: string;
  /** Seconds. */
  videoDuration?: number;
  [key: string]: unknown;
}


function readObject(key: string): Record<string, unknown> {
  const text = localStorage.getItem(key);
  if (!text) return {};
  const parsed: unknown = JSON.parse(text);
  return isObject(parsed) ? parsed : {};
}

function readAllModelSettings(): Record<string, unknown> {
  try {
    return readObject(MODEL_SETTINGS_MEMORY_KEY);
  } catch (e) {
    console.error("读取模型设置记忆失败:", e);
    return {};
  }
}

export function getModelSettingsMemory(modelId: string): ModelSettingsMemory | null {
  const entry = readAllModelSettings()[modelId];
  return isObject(entry) ? (entry as ModelSettingsMemory) : null;
}

export function saveModelSettingsMemory(modelId: string, patch: ModelSettingsMemory): void {
  const all = readAllModelSettings();
  const previous = all[modelId];
  all[modelId] = { ...(isObject(previous) ? previous : {}), ...patch };
  try {
    localStorage.setItem(MODEL_SETTINGS_MEMORY_KEY, JSON.stringify(all));
  } catch (e) {
    console.error("保存模型设置记忆失败:", e);
  }
}

export function getLastUsedModel(nodeType: string): string | null {
  try {
    const model = readObject(LAST_USED_MODEL_KEY)[nodeType];
    return typeof model === "string" && model !== "" ? model : null;
  } catch (e) {
    console.error("读取最近使用模型失败:", e);
    return null;
  }
}

export function setLastUsedModel(nodeType: string, modelId: string): void {
  try {
    let all: Record<string, unknown> = {};
    try {
      all = readObject(LAST_USED_MODEL_KEY);
    } catch {
      // an unreadable entry is replaced by a fresh one
    }
    all[nodeType] = modelId;
    localStorage.setItem(LAST_USED_MODEL_KEY, JSON.stringify(all));
  } catch (e) {
    console.error("保存最近使用模型失败:", e);
  }
}
