// One non-streamed chat reply for the extraction and the enhancement: the answer text, with the
// reply bounded by the idle limit before its headers and between its bytes.
import { apiConfigStore, type ApiConfigStore } from "../../generation/apiConfigStore";
import { postChat, type ChatTarget } from "../../chat/chatRequest";
import { CHAT_IDLE_LIMIT_MS, chatMessageText, contentText, deltaContent, IDLE_TIMEOUT_MESSAGE, readChatStream } from "../../chat/chatStream";

export class ChatStatusError extends Error {
  constructor(readonly status: number) {
    super(`API Error: ${status}`);
  }
}

/** The first choice's message content, else the reply's `content`, else its `text`. */
export function replyText(object: unknown): string {
  const o = object && typeof object === "object" ? (object as Record<string, unknown>) : {};
  return chatMessageText(object) || contentText(o.content) || contentText(o.text);
}

export interface ChatReplyOptions {
  idleMs?: number;
  signal?: AbortSignal;
}

/** Posts the body and reads the answer; a non-success status throws ChatStatusError, a stall "响应超时". */
export async function chatReply(target: ChatTarget, body: Record<string, unknown>, { idleMs = CHAT_IDLE_LIMIT_MS, signal }: ChatReplyOptions = {}): Promise<string> {
  const abort = new AbortController();
  const onAbort = () => abort.abort();
  signal?.addEventListener("abort", onAbort, { once: true });
  let stalled = false;
  const timer = setTimeout(() => {
    stalled = true;
    abort.abort();
  }, idleMs);
  let response: Response;
  try {
    response = await postChat(target, body, abort.signal);
  } catch (e) {
    throw stalled ? new Error(IDLE_TIMEOUT_MESSAGE) : e;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
  if (!response.ok) {
    response.body?.cancel().catch((e: unknown) => console.warn("[chatReply] 关闭失败回复:", e));
    throw new ChatStatusError(response.status);
  }
  // A relay may stream even when asked not to: its pieces count, else the whole reply is one object.
  const { text, raw, gotIncrement } = await readChatStream(response, { pick: deltaContent, idleMs, signal });
  if (gotIncrement) return text;
  try {
    return replyText(JSON.parse(raw));
  } catch {
    return raw;
  }
}

/** The model name sent for an entry: its `modelName`, else the fall-back. */
export function modelNameOf(id: string, fallback: string, store: ApiConfigStore = apiConfigStore): string {
  return store.getConfigById(id)?.modelName || fallback;
}
