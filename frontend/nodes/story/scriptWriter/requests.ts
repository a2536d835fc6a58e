// How every script-writer request picks its model and key, and how it is sent and read.
import { chatMessageText, deltaContent, readChatStream } from "../../../chat/chatStream";
import { chatTargetOf, postChat, type ChatTarget } from "../../../chat/chatRequest";
import type { ModelConfig } from "../../../common/modelConfig";

export const NO_CHAT_MODEL = "请先配置 Chat 类型的 AI 模型";
export const NO_API_KEY = "请先配置 API Key";
export const FALLBACK_MODEL_NAME = "gemini-3-pro-preview";

export type TargetChoice = { target: ChatTarget } | { alert: string };

/** The entry with this id, else the first Chat entry; its key, else the global key. */
export function scriptTarget(configs: readonly ModelConfig[], modelId: string, globalApiKey: string): TargetChoice {
  const entry = configs.find((c) => c.id === modelId) ?? configs.find((c) => c.type === "Chat");
  if (!entry) return { alert: NO_CHAT_MODEL };
  const target = { ...chatTargetOf(entry, globalApiKey), model: entry.modelName || FALLBACK_MODEL_NAME };
  if (!target.apiKey) return { alert: NO_API_KEY };
  return { target };
}

export interface ScriptChatRequest {
  system: string;
  user: string;
  stream: boolean;
  maxTokens: number;
  signal?: AbortSignal;
  /** Streamed requests: the answer so far after each increment. */
  onText?(text: string): void;
}

export function isAbort(error: unknown): boolean {
  return error instanceof DOMException ? error.name === "AbortError" : (error as { name?: unknown } | null)?.name === "AbortError";
}

export const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The answer's text; an unsuccessful response fails with its text, else "API 错误: " + status. */
export async function scriptChat(target: ChatTarget, request: ScriptChatRequest): Promise<string> {
  const body = {
    model: target.model,
    messages: [
      { role: "system", content: request.system },
      { role: "user", content: request.user },
    ],
    stream: request.stream,
    max_tokens: request.maxTokens,
  };
  const response = await postChat(target, body, request.signal);
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new Error(text || `API 错误: ${response.status}`);
  }
  if (!request.stream) return chatMessageText(await response.json());
  const result = await readChatStream(response, { pick: deltaContent, signal: request.signal, onPiece: (_increment, text) => request.onText?.(text) });
  if (result.gotIncrement) return result.text;
  // A relay that ignored `stream` answers one JSON object.
  try {
    return chatMessageText(JSON.parse(result.raw));
  } catch {
    return "";
  }
}

/** Resolves after `ms`, or rejects with an abort at once when the signal fires. */
export function waitUnlessAborted(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    const abort = () => reject(new DOMException("The operation was aborted.", "AbortError"));
    if (signal?.aborted) return abort();
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      abort();
    };
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}
