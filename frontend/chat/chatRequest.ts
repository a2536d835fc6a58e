// The one way the story nodes, the agent and the chat reach a chat model: its "Chat" entry's own
// base (else the default relay) plus "/v1/chat/completions", its key (else the global key).
import type { ModelConfig } from "../common/modelConfig";
import { apiConfigStore, type ApiConfigStore } from "../generation/apiConfigStore";
import { DEFAULT_BASE_URL } from "../generation/endpoints";

export interface ChatTarget {
  /** The entry's id. */
  id: string;
  /** The model name sent in the body. */
  model: string;
  /** Base URL without a trailing "/". */
  baseUrl: string;
  apiKey: string;
}

export const CHAT_COMPLETIONS_PATH = "/v1/chat/completions";

const trimSlash = (url: string) => url.replace(/\/+$/, "");

/** Where one entry's requests go: its own base else the default relay, its key else the global key. */
export function chatTargetOf(entry: ModelConfig, globalApiKey: string): ChatTarget {
  return {
    id: entry.id,
    model: entry.modelName || entry.id,
    baseUrl: trimSlash(entry.url.trim() || DEFAULT_BASE_URL),
    apiKey: entry.key || globalApiKey,
  };
}

/** The Chat entry with this id and where its requests go; null when there is no such entry. */
export function chatTarget(id: string, store: ApiConfigStore = apiConfigStore): ChatTarget | null {
  const entry = store.getConfigById(id);
  if (!entry || entry.type !== "Chat") return null;
  return chatTargetOf(entry, store.getGlobalApiKey());
}

/** The first Chat entry's id, or "" when there is none. */
export function firstChatModelId(store: ApiConfigStore = apiConfigStore): string {
  return store.getConfigs().find((c) => c.type === "Chat")?.id ?? "";
}

/** Posts a chat body; the answer's body streams. */
export function postChat(target: ChatTarget, body: Record<string, unknown>, signal?: AbortSignal): Promise<Response> {
  return fetch(target.baseUrl + CHAT_COMPLETIONS_PATH, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${target.apiKey}` },
    body: JSON.stringify(body),
    signal,
  });
}
