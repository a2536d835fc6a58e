// The chat's records and the pure rules over the session list: reading it back from storage,
// the per-mode view, and the invariants that keep one session of the current mode selected.
import { isJsonRecord, type JsonRecord } from "../../common/jsonRecords";
import type { ChatAttachment } from "../../editor/nodeComponentProps";

export type { ChatAttachment };
export type ChatMode = "normal" | "skill";

// Type aliases (not interfaces), so that they fit the store's loose record shape.
export type ChatMessage = {
  id: string;
  role: "user" | "assistant";
  content: string;
  files?: ChatAttachment[];
  modelId?: string;
};

export type ChatSession = {
  id: string;
  title: string;
  messages: ChatMessage[];
  mode: ChatMode;
};

export const CHAT_SESSIONS_KEY = "corvalendix_chat_sessions";
export const CHAT_WIDTH_KEY = "corvalendix_chat_width";
export const CHAT_FONT_SIZE_KEY = "corvalendix_chat_font_size";

export const DEFAULT_SESSION_ID = "default";
export const NORMAL_TITLE = "新对话";
export const SKILL_TITLE = "新 Skill 对话";
export const TITLE_LENGTH = 20;

export const DEFAULT_CHAT_WIDTH = 420;
export const STORED_WIDTH_MIN = 300;
export const DRAG_WIDTH_MIN = 320;
export const WIDTH_MAX = 1200;

export type ChatFontSize = "small" | "medium" | "large";
const FONT_SIZES: readonly ChatFontSize[] = ["small", "medium", "large"];

export const titleForMode = (mode: ChatMode): string => (mode === "skill" ? SKILL_TITLE : NORMAL_TITLE);
export const modeOf = (skill: boolean): ChatMode => (skill ? "skill" : "normal");

export function defaultSession(): ChatSession {
  return { id: DEFAULT_SESSION_ID, title: NORMAL_TITLE, messages: [], mode: "normal" };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function normaliseAttachment(v: unknown): ChatAttachment | null {
  if (!isJsonRecord(v)) return null;
  return attachmentOf(v);
}

/** The stored form of one attachment: name "unnamed" when absent, the extension from the name when not given. */
export function attachmentOf(v: JsonRecord): ChatAttachment {
  const name = text(v.name) || "unnamed";
  const dot = name.lastIndexOf(".");
  return {
    name,
    type: text(v.type),
    content: text(v.content),
    isImage: v.isImage === true,
    isVideo: v.isVideo === true,
    isAudio: v.isAudio === true,
    fileExt: text(v.fileExt) || (dot >= 0 ? name.slice(dot + 1).toLowerCase() : ""),
  };
}

function normaliseMessage(v: unknown): ChatMessage | null {
  if (!isJsonRecord(v) || typeof v.id !== "string") return null;
  const role = v.role === "user" ? "user" : v.role === "assistant" ? "assistant" : null;
  if (!role) return null;
  const message: ChatMessage = { id: v.id, role, content: text(v.content) };
  if (Array.isArray(v.files)) message.files = v.files.map(normaliseAttachment).filter((a): a is ChatAttachment => a !== null);
  if (typeof v.modelId === "string") message.modelId = v.modelId;
  return message;
}

/** A session of any stored shape, or null when it has no id; an unknown mode reads as "normal". */
export function normaliseSession(v: unknown): ChatSession | null {
  if (!isJsonRecord(v) || typeof v.id !== "string" || !v.id) return null;
  const mode: ChatMode = v.mode === "skill" ? "skill" : "normal";
  const messages = Array.isArray(v.messages) ? v.messages.map(normaliseMessage).filter((m): m is ChatMessage => m !== null) : [];
  return { id: v.id, title: typeof v.title === "string" ? v.title : titleForMode(mode), messages, mode };
}

export function normaliseSessions(list: readonly unknown[]): ChatSession[] {
  return list.map(normaliseSession).filter((s): s is ChatSession => s !== null);
}

/** The stored list; the default session when it is missing, empty or unreadable. */
export function parseStoredSessions(stored: string | null): ChatSession[] {
  if (stored) {
    try {
      const value: unknown = JSON.parse(stored);
      const list = Array.isArray(value) ? normaliseSessions(value) : [];
      if (list.length) return list;
    } catch (e) {
      console.warn("【Chat】对话记录无法解析，使用默认对话:", e);
    }
  }
  return [defaultSession()];
}

/** A stored width of 300 to 1200 px, else 420. */
export function parseStoredWidth(stored: string | null): number {
  const n = stored === null || stored.trim() === "" ? NaN : Number(stored);
  return Number.isInteger(n) && n >= STORED_WIDTH_MIN && n <= WIDTH_MAX ? n : DEFAULT_CHAT_WIDTH;
}

export function parseStoredFontSize(stored: string | null): ChatFontSize {
  return FONT_SIZES.find((s) => s === stored) ?? "medium";
}

/** The width a drag gives at pointer x: the window's width minus x, within 320 to 1200. */
export function dragWidth(windowWidth: number, pointerX: number): number {
  return Math.min(WIDTH_MAX, Math.max(DRAG_WIDTH_MIN, windowWidth - pointerX));
}

export const sessionsOfMode = (sessions: readonly ChatSession[], mode: ChatMode): ChatSession[] => sessions.filter((s) => s.mode === mode);

/**
 * The list and current id after the invariants: an empty list becomes the default session; a mode
 * without sessions gets a new empty one, made current; a current id outside the mode moves to the
 * mode's first session. Null when nothing changes.
 */
export function settleSessions(
  sessions: readonly ChatSession[],
  mode: ChatMode,
  currentId: string,
  newId: () => string,
): { sessions: ChatSession[]; currentId: string } | null {
  if (sessions.length === 0) return { sessions: [defaultSession()], currentId: DEFAULT_SESSION_ID };
  const own = sessionsOfMode(sessions, mode);
  if (own.length === 0) {
    const fresh: ChatSession = { id: newId(), title: titleForMode(mode), messages: [], mode };
    return { sessions: [...sessions, fresh], currentId: fresh.id };
  }
  if (!own.some((s) => s.id === currentId)) return { sessions: [...sessions], currentId: own[0]!.id };
  return null;
}

/**
 * The list without one session, and the current id after it: refused (null) when it is the only
 * session; the current id moves to the first other session of the mode when it was removed.
 */
export function withoutSession(
  sessions: readonly ChatSession[],
  id: string,
  mode: ChatMode,
  currentId: string,
): { sessions: ChatSession[]; currentId: string } | null {
  if (sessions.length <= 1) return null;
  const rest = sessions.filter((s) => s.id !== id);
  if (rest.length === sessions.length) return null;
  const next = currentId === id ? sessionsOfMode(rest, mode)[0]?.id ?? currentId : currentId;
  return { sessions: rest, currentId: next };
}

/** The title after a rename: trimmed; null (no change) when blank. */
export function renamedTitle(title: string): string | null {
  const t = title.trim();
  return t ? t : null;
}
