// Which chat model the dialog asks, where its requests go, and where its drop-down lists open.
import type { ModelConfig } from "../../common/modelConfig";
import { DEFAULT_BASE_URL } from "../../generation/endpoints";

export const NO_KEY = "请先在设置中配置对话模型的 API Key";

export interface WorkflowTarget {
  apiKey: string;
  baseUrl: string;
  model: string;
}

export const chatModelsOf = (configs: readonly ModelConfig[]): ModelConfig[] => configs.filter((c) => c.type === "Chat");

/** The chosen chat model, else the first one; null without any. */
export function chosenModel(configs: readonly ModelConfig[], id: string): ModelConfig | null {
  const chats = chatModelsOf(configs);
  return chats.find((c) => c.id === id) ?? chats[0] ?? null;
}

/** The model's own key, URL and name, else the global key, the default relay and "gpt-4o"; null without a key. */
export function workflowTarget(model: ModelConfig | null, globalApiKey: string): WorkflowTarget | null {
  const apiKey = model?.key || globalApiKey;
  if (!apiKey) return null;
  return { apiKey, baseUrl: model?.url.trim() || DEFAULT_BASE_URL, model: model?.modelName || "gpt-4o" };
}

export const modelLabel = (m: ModelConfig): string => m.provider || m.modelName || m.id;

export interface ListPlacement {
  /** Fixed position: `top` when the list opens below, `bottom` when above. */
  top?: number;
  bottom?: number;
  left: number;
  width: number;
  maxHeight: number;
}

const EDGE = 8;
const GAP = 4;

/**
 * Below the anchor, between `min` and `max` high (never past the room when that is smaller than
 * `min`); above it instead when `flip` is set, the room below is under 200 and the room above larger.
 */
export function listPlacement(
  anchor: { top: number; bottom: number; left: number; width: number }, windowHeight: number, { min, max, flip }: { min: number; max: number; flip: boolean },
): ListPlacement {
  const below = windowHeight - anchor.bottom - GAP - EDGE;
  const above = anchor.top - GAP - EDGE;
  if (flip && below < 200 && above > below) {
    return { bottom: windowHeight - anchor.top + GAP, left: anchor.left, width: anchor.width, maxHeight: Math.max(0, Math.min(max, above)) };
  }
  return { top: anchor.bottom + GAP, left: anchor.left, width: anchor.width, maxHeight: Math.min(max, Math.max(min, below)) };
}
