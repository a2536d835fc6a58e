// The chat service: the sessions (kept in the editor store, so projects carry them), the waiting
// attachments (the store's too, so menus and nodes can add to them), the panel's own settings, and
// the one send. The frame owns one service (`useChatService`); the panel reads its members through
// `useChatMembers`, so a keystroke or a streamed piece renders the panel, never the whole frame.
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type SyntheticEvent } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { createStore, type StoreApi } from "zustand/vanilla";
import { debounce } from "../../common/debounce";
import { generateId } from "../../common/ids";
import type { ModelConfig } from "../../common/modelConfig";
import { nextFrame } from "../../common/nextFrame";
import type { EditorState, EditorStore } from "../../editor/store";
import { compressImageForAPI } from "../../media/compressors";
import { runChatSend, TAG } from "./sendChatMessage";
import {
  CHAT_FONT_SIZE_KEY, CHAT_SESSIONS_KEY, CHAT_WIDTH_KEY, DEFAULT_SESSION_ID, dragWidth, modeOf, normaliseSessions, parseStoredFontSize,
  parseStoredSessions, parseStoredWidth, renamedTitle, sessionsOfMode, settleSessions, titleForMode, withoutSession,
  type ChatAttachment, type ChatFontSize, type ChatSession,
} from "./sessions";

export const SESSIONS_WRITE_DELAY_MS = 1000;
export const DEFAULT_CHAT_MODEL = "gemini-3-pro";
export const DEFAULT_HISTORY_COUNT = 3;

type Update<T> = T | ((current: T) => T);
const applied = <T,>(u: Update<T>, cur: T): T => (typeof u === "function" ? (u as (c: T) => T)(cur) : u);

export interface ChatLocalState {
  currentChatId: string;
  chatInput: string;
  chatWidth: number;
  chatFontSize: ChatFontSize;
  chatModel: string;
  isChatSending: boolean;
  isResizingChat: boolean;
  historyMessageCount: number;
  chatSkillMode: boolean;
}

export interface ChatServiceOptions {
  store: EditorStore;
  apiConfigs(): readonly ModelConfig[];
  globalApiKey(): string;
  /** Where sessions, width and font size are kept; null keeps nothing. */
  storage?: Storage | null;
  /** Shortened by tests. */
  idleMs?: number;
  headerTimeoutMs?: number;
  compressImage?: typeof compressImageForAPI;
}

export interface ChatService {
  local: StoreApi<ChatLocalState>;
  store: EditorStore;
  setChatSessions(update: Update<ChatSession[]>): void;
  setCurrentChatId(id: string): void;
  setChatInput(text: string): void;
  setIsChatOpen(open: boolean): void;
  setChatWidth(width: number): void;
  setChatFontSize(size: ChatFontSize): void;
  setChatFiles(update: Update<ChatAttachment[]>): void;
  setChatModel(id: string): void;
  setIsResizingChat(on: boolean): void;
  setHistoryMessageCount(count: number): void;
  setChatSkillMode(on: boolean): void;
  createNewChat(): void;
  renameChatSession(id: string, title: string): void;
  deleteChatSession(event: Pick<SyntheticEvent, "stopPropagation"> | null, id: string): void;
  deleteChatMessages(sessionId: string, messageIds: readonly string[]): void;
  sendChatMessage(text: string): Promise<void>;
  /** Ends a running send: what arrived stays as the reply. */
  stopChatMessage(): void;
  handleChatResizeStart(event: Pick<ReactMouseEvent, "preventDefault">): void;
  /** Loads the stored sessions and keeps the rules and the storage up to date; answers the stop. */
  start(): () => void;
}

function defaultStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch (e) {
    console.warn(TAG, "无法访问本地存储:", e);
    return null;
  }
}

function readKey(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch (e) {
    console.warn(TAG, "读取失败:", key, e);
    return null;
  }
}

function writeKey(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch (e) {
    console.warn(TAG, "保存失败:", key, e);
  }
}

// The store keeps sessions in a loose shape (projects bring their own); each list is read once.
const normalised = new WeakMap<readonly unknown[], ChatSession[]>();
export function sessionsIn(state: Pick<EditorState, "chatSessions">): ChatSession[] {
  const raw = state.chatSessions;
  let list = normalised.get(raw);
  if (!list) {
    list = normaliseSessions(raw);
    normalised.set(raw, list);
  }
  return list;
}

export function createChatService(options: ChatServiceOptions): ChatService {
  const { store } = options;
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const local = createStore<ChatLocalState>(() => ({
    currentChatId: DEFAULT_SESSION_ID,
    chatInput: "",
    chatWidth: parseStoredWidth(readKey(storage, CHAT_WIDTH_KEY)),
    chatFontSize: parseStoredFontSize(readKey(storage, CHAT_FONT_SIZE_KEY)),
    chatModel: DEFAULT_CHAT_MODEL,
    isChatSending: false,
    isResizingChat: false,
    historyMessageCount: DEFAULT_HISTORY_COUNT,
    chatSkillMode: false,
  }));
  const sessions = () => sessionsIn(store.getState());
  const setChatSessions = (update: Update<ChatSession[]>) => store.getState().setChatSessions((cur) => applied(update, sessionsIn({ chatSessions: cur })));
  const mode = () => modeOf(local.getState().chatSkillMode);

  const settle = () => {
    const next = settleSessions(sessions(), mode(), local.getState().currentChatId, generateId);
    if (!next) return;
    if (next.sessions.length !== sessions().length || next.sessions.some((s, i) => s !== sessions()[i])) setChatSessions(next.sessions);
    if (next.currentId !== local.getState().currentChatId) local.setState({ currentChatId: next.currentId });
  };

  // A synchronous flag: two sends started in the same frame cannot both run.
  let sending = false;
  let stop: AbortController | null = null;

  const service: ChatService = {
    local,
    store,
    setChatSessions,
    setCurrentChatId: (id) => local.setState({ currentChatId: id }),
    setChatInput: (text) => local.setState({ chatInput: text }),
    setIsChatOpen: (open) => store.getState().setPanelFlag("chatOpen", open),
    setChatWidth: (width) => {
      local.setState({ chatWidth: width });
      writeKey(storage, CHAT_WIDTH_KEY, String(Math.round(width)));
    },
    setChatFontSize: (size) => {
      local.setState({ chatFontSize: size });
      writeKey(storage, CHAT_FONT_SIZE_KEY, size);
    },
    setChatFiles: (update) => store.getState().setChatFiles(update),
    setChatModel: (id) => local.setState({ chatModel: id }),
    setIsResizingChat: (on) => local.setState({ isResizingChat: on }),
    setHistoryMessageCount: (count) => local.setState({ historyMessageCount: count }),
    setChatSkillMode: (on) => local.setState({ chatSkillMode: on }),
    createNewChat: () => {
      const m = mode();
      const fresh: ChatSession = { id: generateId(), title: titleForMode(m), messages: [], mode: m };
      setChatSessions((list) => [...list, fresh]);
      local.setState({ currentChatId: fresh.id });
    },
    renameChatSession: (id, title) => {
      const t = renamedTitle(title);
      if (t === null) return;
      setChatSessions((list) => list.map((s) => (s.id === id ? { ...s, title: t } : s)));
    },
    deleteChatSession: (event, id) => {
      event?.stopPropagation();
      const next = withoutSession(sessions(), id, mode(), local.getState().currentChatId);
      if (!next) return;
      setChatSessions(next.sessions);
      local.setState({ currentChatId: next.currentId });
    },
    deleteChatMessages: (sessionId, messageIds) => {
      if (messageIds.length === 0) return;
      const gone = new Set(messageIds);
      setChatSessions((list) => list.map((s) => (s.id === sessionId ? { ...s, messages: s.messages.filter((m) => !gone.has(m.id)) } : s)));
    },
    sendChatMessage: async (text) => {
      if (sending) {
        console.warn(TAG, "正在发送中，忽略本次发送");
        return;
      }
      const files = store.getState().chatFiles;
      if (!text.trim() && files.length === 0) {
        console.log(TAG, "没有内容可发送");
        return;
      }
      sending = true;
      const controller = new AbortController();
      stop = controller;
      local.setState({ isChatSending: true });
      const state = local.getState();
      try {
        await runChatSend(
          {
            sessionId: state.currentChatId,
            sessions,
            updateSessions: setChatSessions,
            attachments: files,
            clearInput: () => {
              local.setState({ chatInput: "" });
              store.getState().setChatFiles([]);
            },
            modelId: state.chatModel,
            config: options.apiConfigs().find((c) => c.id === state.chatModel),
            globalApiKey: options.globalApiKey(),
            mode: modeOf(state.chatSkillMode),
            historyMessageCount: state.historyMessageCount,
            signal: controller.signal,
            idleMs: options.idleMs,
            headerTimeoutMs: options.headerTimeoutMs,
            compressImage: options.compressImage ?? compressImageForAPI,
            nextFrame,
          },
          text,
        );
      } finally {
        sending = false;
        if (stop === controller) stop = null;
        local.setState({ isChatSending: false });
      }
    },
    stopChatMessage: () => stop?.abort(),
    handleChatResizeStart: (event) => {
      event.preventDefault();
      local.setState({ isResizingChat: true });
      const onMove = (e: MouseEvent) => service.setChatWidth(dragWidth(window.innerWidth, e.clientX));
      const onUp = () => {
        window.removeEventListener("mousemove", onMove);
        window.removeEventListener("mouseup", onUp);
        local.setState({ isResizingChat: false });
      };
      window.addEventListener("mousemove", onMove);
      window.addEventListener("mouseup", onUp);
    },
    start: () => {
      if (store.getState().chatSessions.length === 0) setChatSessions(parseStoredSessions(readKey(storage, CHAT_SESSIONS_KEY)));
      settle();
      let written = store.getState().chatSessions;
      let pending: ChatSession[] | null = null;
      const writeNow = () => {
        if (!pending) return;
        writeKey(storage, CHAT_SESSIONS_KEY, JSON.stringify(pending));
        pending = null;
      };
      const write = debounce(writeNow, SESSIONS_WRITE_DELAY_MS);
      const flush = () => {
        write.cancel();
        writeNow();
      };
      const offStore = store.subscribe((s) => {
        if (s.chatSessions === written) return;
        written = s.chatSessions;
        settle();
        pending = sessionsIn(store.getState());
        write();
      });
      const offLocal = local.subscribe((s, prev) => {
        if (s.chatSkillMode !== prev.chatSkillMode || s.currentChatId !== prev.currentChatId) settle();
      });
      window.addEventListener("pagehide", flush);
      return () => {
        offStore();
        offLocal();
        window.removeEventListener("pagehide", flush);
        flush();
        stop?.abort();
      };
    },
  };
  return service;
}

/** The frame's one chat service, started for as long as the frame lives. */
export function useChatService({ store, apiConfigs, globalApiKey, ...rest }: Omit<ChatServiceOptions, "apiConfigs" | "globalApiKey"> & {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
}): ChatService {
  const latest = useRef({ apiConfigs, globalApiKey });
  latest.current = { apiConfigs, globalApiKey };
  const [service] = useState(() =>
    createChatService({ store, apiConfigs: () => latest.current.apiConfigs, globalApiKey: () => latest.current.globalApiKey, ...rest }),
  );
  useEffect(() => service.start(), [service]);
  return service;
}

export type ChatMembers = ChatLocalState &
  Omit<ChatService, "local" | "store" | "start"> & {
    chatSessions: ChatSession[];
    chatFiles: ChatAttachment[];
    isChatOpen: boolean;
    sessionsForCurrentMode: ChatSession[];
  };

/** Every member of the service, renewed when its state changes. */
export function useChatMembers(service: ChatService): ChatMembers {
  const localState = useStore(service.local, useShallow((s) => s));
  const chatSessions = useStore(service.store, sessionsIn);
  const chatFiles = useStore(service.store, (s) => s.chatFiles);
  const isChatOpen = useStore(service.store, (s) => s.panelFlags.chatOpen);
  const mode = modeOf(localState.chatSkillMode);
  const sessionsForCurrentMode = useMemo(() => sessionsOfMode(chatSessions, mode), [chatSessions, mode]);
  const { local: _local, store: _store, start: _start, ...actions } = service;
  return { ...localState, ...actions, chatSessions, chatFiles, isChatOpen, sessionsForCurrentMode };
}

/** A chat service and its members in one: for a component that is the chat's only user. */
export function useChat(options: Parameters<typeof useChatService>[0]): ChatMembers {
  return useChatMembers(useChatService(options));
}
