// One exchange with the chat model: the user's message goes into the captured session, the
// request carries the recent conversation, and the streamed reply fills a placeholder that is
// replaced by an error line when the exchange fails.
import { deltaContent, readChatStream, IDLE_TIMEOUT_MESSAGE, contentText } from "../../chat/chatStream";
import { postChat, type ChatTarget } from "../../chat/chatRequest";
import { generateId } from "../../common/ids";
import { asJsonRecord } from "../../common/jsonRecords";
import type { ModelConfig } from "../../common/modelConfig";
import { DEFAULT_BASE_URL } from "../../generation/endpoints";
import { NORMAL_SYSTEM_PROMPT, SKILL_ARCHITECT_PROMPT } from "./skillPrompt";
import { attachmentOf, TITLE_LENGTH, type ChatAttachment, type ChatMessage, type ChatMode, type ChatSession } from "./sessions";

export const TAG = "【Chat】";
export const DEFAULT_MODEL_NAME = "gemini-3-pro-preview";
export const HEADER_TIMEOUT_MS = 1_800_000;
/** No byte of the reply for this long ends the exchange. */
export const REPLY_IDLE_MS = 120_000;
export const TEXT_FILE_LIMIT = 50_000;
export const CHAT_IMAGE_TARGET = 204_800;
export const CHAT_IMAGE_MAX = 307_200;
export const CHAT_IMAGE_SIDE = 1920;

export const ERROR_PREFIX = "❌ 错误: ";
export const SEND_FAILED = "发送失败，请重试";
export const HEADER_TIMEOUT_TEXT = "请求超时（30分钟），请检查网络连接";
export const IDLE_TIMEOUT_TEXT = "响应超时（120 秒无数据）";
export const EMPTY_REPLY = "AI 未返回有效内容";
export const NO_KEY = "请先配置 API Key";

export type ChatPart = { type: "text"; text: string } | { type: "image_url"; image_url: { url: string } };
export interface RequestMessage {
  role: "system" | "user" | "assistant";
  content: string | ChatPart[];
}

export type SessionsUpdate = (sessions: ChatSession[]) => ChatSession[];

export interface ChatSendDeps {
  /** The session current when the send began. */
  sessionId: string;
  sessions(): readonly ChatSession[];
  updateSessions(update: SessionsUpdate): void;
  /** The waiting attachments, taken by the send. */
  attachments: readonly ChatAttachment[];
  /** Empties the input box and the waiting attachments. */
  clearInput(): void;
  modelId: string;
  config: ModelConfig | undefined;
  globalApiKey: string;
  mode: ChatMode;
  historyMessageCount: number;
  /** The user's stop. */
  signal: AbortSignal;
  idleMs?: number;
  headerTimeoutMs?: number;
  compressImage(dataUrl: string, target: number, max: number, side: number): Promise<string>;
  /** Calls back before the next frame is drawn (or soon, when the window draws none). */
  nextFrame(f: () => void): void;
}

class ChatFailure extends Error {}

const fileLine = (label: string, name: string) => `\n[${label}: ${name}]\n`;

/** The parts of the new user message: its text, then one part per attachment in order. */
export async function userParts(text: string, files: readonly ChatAttachment[], compress: ChatSendDeps["compressImage"]): Promise<ChatPart[]> {
  const parts: ChatPart[] = [];
  if (text.trim()) parts.push({ type: "text", text });
  for (const f of files) {
    if (f.isImage && f.content) {
      let url = f.content;
      try {
        url = await compress(f.content, CHAT_IMAGE_TARGET, CHAT_IMAGE_MAX, CHAT_IMAGE_SIDE);
      } catch (e) {
        console.warn(TAG, "图片压缩失败，发送原图:", f.name, e);
      }
      parts.push({ type: "image_url", image_url: { url } });
    } else if (f.isVideo && f.content) {
      parts.push({ type: "image_url", image_url: { url: f.content } });
    } else if (f.isAudio) {
      parts.push({ type: "text", text: fileLine("User attached audio", f.name) });
    } else if (f.content && !f.content.startsWith("data:") && f.content.length < TEXT_FILE_LIMIT) {
      // Only a file's own text is quoted; a binary file read as a data URL is named, not dumped.
      parts.push({ type: "text", text: `\n[File: ${f.name}]\n\`\`\`${f.fileExt || "text"}\n${f.content}\n\`\`\`\n` });
    } else {
      parts.push({ type: "text", text: fileLine("User attached file", f.name) });
    }
  }
  return parts;
}

/** System prompt, the text of the last `count` earlier messages, then the new message. */
export function requestMessages(mode: ChatMode, earlier: readonly ChatMessage[], count: number, parts: ChatPart[]): RequestMessage[] {
  const history = count > 0 ? earlier.slice(-count) : [];
  return [
    { role: "system", content: mode === "skill" ? SKILL_ARCHITECT_PROMPT : NORMAL_SYSTEM_PROMPT },
    ...history.map((m): RequestMessage => ({ role: m.role, content: m.content })),
    { role: "user", content: parts },
  ];
}

const rec = (v: unknown) => asJsonRecord(v) ?? {};
const firstChoice = (v: unknown) => rec(Array.isArray(rec(v).choices) ? (rec(v).choices as unknown[])[0] : undefined);

/** The reply of an answer that came as one JSON object rather than a stream. */
export function replyOfJson(object: unknown): string {
  const o = rec(object);
  const data = rec(o.data);
  const candidates = [
    rec(firstChoice(o).message).content, o.content, o.text, typeof o.message === "string" ? o.message : undefined,
    rec(o.message).content, rec(firstChoice(data).message).content, data.content, data.text,
  ];
  for (const c of candidates) {
    const t = contentText(c);
    if (t) return t;
  }
  return "";
}

/** The key never reaches a message, a toast or a saved project. */
export function withoutKey(message: string, key: string): string {
  return key ? message.split(key).join("***") : message;
}

/** Where the request goes: the entry's URL (else the default relay) without a trailing "/". */
function targetOf(deps: ChatSendDeps): ChatTarget {
  const { config, modelId } = deps;
  if (!config) throw new ChatFailure(`找不到模型配置: ${modelId}`);
  const apiKey = config.key || deps.globalApiKey;
  if (!apiKey) throw new ChatFailure(NO_KEY);
  return { id: config.id, model: config.modelName || DEFAULT_MODEL_NAME, baseUrl: (config.url.trim() || DEFAULT_BASE_URL).replace(/\/+$/, ""), apiKey };
}

const isAbort = (e: unknown) => e instanceof DOMException && e.name === "AbortError";

/** Runs one exchange; never rejects. Every failure ends as an error line in the captured session. */
export async function runChatSend(deps: ChatSendDeps, text: string): Promise<void> {
  const { sessionId, updateSessions } = deps;
  const inSession = (f: (s: ChatSession) => ChatSession) => updateSessions((list) => list.map((s) => (s.id === sessionId ? f(s) : s)));
  const append = (m: ChatMessage) => inSession((s) => ({ ...s, messages: [...s.messages, m] }));
  let key = "";
  let placeholderId: string | null = null;
  const dropPlaceholder = () => {
    const id = placeholderId;
    placeholderId = null;
    if (id) inSession((s) => ({ ...s, messages: s.messages.filter((m) => m.id !== id) }));
  };
  const setReply = (id: string, content: string) => inSession((s) => ({ ...s, messages: s.messages.map((m) => (m.id === id ? { ...m, content } : m)) }));

  const fetchAbort = new AbortController();
  let timedOut = false;
  const headerTimer: { id?: ReturnType<typeof setTimeout> } = {};
  const onStop = () => fetchAbort.abort();
  deps.signal.addEventListener("abort", onStop, { once: true });
  let reply = "";
  try {
    const session = deps.sessions().find((s) => s.id === sessionId);
    if (!session) throw new ChatFailure(`找不到当前对话会话: ${sessionId}`);
    const files = deps.attachments.map((a) => attachmentOf(a as unknown as Record<string, unknown>));
    const userMessage: ChatMessage = { id: generateId(), role: "user", content: text, files };
    const earlier = session.messages;
    inSession((s) => ({
      ...s,
      title: s.messages.length === 0 && text.trim() ? text.slice(0, TITLE_LENGTH) : s.title,
      messages: [...s.messages, userMessage],
    }));
    deps.clearInput();

    const target = targetOf(deps);
    key = target.apiKey;
    const parts = await userParts(text, files, deps.compressImage);
    const messages = requestMessages(deps.mode, earlier, deps.historyMessageCount, parts);

    headerTimer.id = setTimeout(() => {
      timedOut = true;
      fetchAbort.abort();
    }, deps.headerTimeoutMs ?? HEADER_TIMEOUT_MS);
    const placeholder: ChatMessage = { id: generateId(), role: "assistant", content: "", modelId: deps.modelId };
    placeholderId = placeholder.id;
    append(placeholder);
    console.log(TAG, "发送消息:", { model: target.model, messages: messages.length, files: files.length });

    const response = await postChat(target, { model: target.model, messages, stream: true }, fetchAbort.signal);
    clearTimeout(headerTimer.id);
    if (!response.ok) {
      const body = await response.text().catch(() => "");
      throw new ChatFailure(body || `API 错误: ${response.status}`);
    }

    // Every piece is kept; the shown reply is renewed at most once a frame.
    let shownPending = false;
    const result = await readChatStream(response, {
      pick: deltaContent,
      signal: deps.signal,
      idleMs: deps.idleMs ?? REPLY_IDLE_MS,
      onPiece: (_piece, sofar) => {
        reply = sofar;
        if (shownPending) return;
        shownPending = true;
        deps.nextFrame(() => {
          shownPending = false;
          if (placeholderId) setReply(placeholderId, reply);
        });
      },
    });
    reply = result.text;
    if (!result.gotIncrement && result.raw.trim()) {
      try {
        reply = replyOfJson(JSON.parse(result.raw));
      } catch {
        console.warn(TAG, "回复既不是流也不是 JSON:", result.raw.slice(0, 200));
      }
    }
    if (!reply) throw new ChatFailure(EMPTY_REPLY);
    const id = placeholderId!;
    placeholderId = null;
    setReply(id, reply);
    console.log(TAG, "回复完成，长度:", reply.length);
  } catch (e) {
    clearTimeout(headerTimer.id);
    const stopped = deps.signal.aborted && !timedOut;
    const idle = e instanceof Error && e.message === IDLE_TIMEOUT_MESSAGE;
    if ((stopped || idle) && reply && placeholderId) {
      // What arrived before the stop or the stall is the reply.
      const id = placeholderId;
      placeholderId = null;
      setReply(id, reply);
      console.warn(TAG, stopped ? "已停止，保留已收到的内容" : "响应超时，保留已收到的内容");
      return;
    }
    dropPlaceholder();
    if (stopped) {
      console.log(TAG, "已停止发送");
      return;
    }
    const raw = timedOut && isAbort(e) ? HEADER_TIMEOUT_TEXT : idle ? IDLE_TIMEOUT_TEXT : e instanceof Error ? e.message : "";
    const message = withoutKey(raw, key);
    console.error(TAG, "发送失败:", message);
    append({ id: generateId(), role: "assistant", content: ERROR_PREFIX + (message || SEND_FAILED), modelId: deps.modelId });
  } finally {
    deps.signal.removeEventListener("abort", onStop);
  }
}
