// The script writer's state outside React: stored data, working marks and their persistence.
// Each cancellable operation has its own controller and busy mark, so stopping one never aborts
// another and the first to end never clears a mark it does not own.
import { createStore, type StoreApi } from "zustand/vanilla";
import { loadScriptState, scriptReducer, writeStoredPart, type ScriptAction, type ScriptEnv, type ScriptState, type StoredPart } from "./projectStore";
import type { ScriptNotice, ScriptOperationKey } from "./types";

export const DEFAULT_SCRIPT_MODEL = "gemini-3-pro";
/** Project-list writes come at most this often; the last change is always written. */
export const PROJECT_WRITE_INTERVAL_MS = 250;

export interface WorkState {
  scriptModel: string;
  busyKeys: ReadonlySet<ScriptOperationKey>;
  /** Episode ids in the order their scripts started. */
  episodeOrder: readonly string[];
  episodeDrafts: Readonly<Record<string, string>>;
  generatingConceptKeys: ReadonlySet<string>;
  isGeneratingStyle: boolean;
  splitProgress: string;
  extractProgress: string;
  notices: readonly ScriptNotice[];
}

export interface WriterState {
  data: ScriptState;
  work: WorkState;
}

export type ProgressField = "splitProgress" | "extractProgress";

export interface WriterStore {
  store: StoreApi<WriterState>;
  env: ScriptEnv;
  dispatch(action: ScriptAction): void;
  setWork(change: (work: WorkState) => Partial<WorkState>): void;
  /** A controller under `key`, or null when that operation already runs. */
  begin(key: ScriptOperationKey): AbortController | null;
  end(key: ScriptOperationKey, controller: AbortController): void;
  cancel(key: ScriptOperationKey): void;
  setProgress(field: ProgressField, text: string): void;
  clearProgressLater(field: ProgressField, ms: number): void;
  notify(message: string): void;
  /** Writes a pending project list now. */
  flush(): void;
  /** Number of project-list writes so far. */
  projectWrites(): number;
  /** Writes all three stored parts, then every change; gives the stop. */
  start(): () => void;
  /** Stops writing (a pending write goes out first) and drops pending progress clearing. */
  stop(): void;
}

export interface WriterStoreOptions {
  storage: Storage | null;
  env: ScriptEnv;
}

/** The set with `key` in or out; the same set when nothing changes. */
export function setWithKey<T>(set: ReadonlySet<T>, key: T, on: boolean): ReadonlySet<T> {
  if (set.has(key) === on) return set;
  const next = new Set(set);
  if (on) next.add(key);
  else next.delete(key);
  return next;
}

export function createWriterStore({ storage, env }: WriterStoreOptions): WriterStore {
  const store = createStore<WriterState>(() => ({
    data: loadScriptState(storage, env),
    work: {
      scriptModel: DEFAULT_SCRIPT_MODEL,
      busyKeys: new Set(),
      episodeOrder: [],
      episodeDrafts: {},
      generatingConceptKeys: new Set(),
      isGeneratingStyle: false,
      splitProgress: "",
      extractProgress: "",
      notices: [],
    },
  }));
  const controllers = new Map<ScriptOperationKey, AbortController>();
  const progressTimers = new Map<ProgressField, ReturnType<typeof setTimeout>>();
  let noticeId = 0;

  let writes = 0;
  let lastWriteAt = -Infinity;
  let writeTimer: ReturnType<typeof setTimeout> | undefined;
  const write = (part: StoredPart) => {
    if (part === "projects") writes += 1;
    writeStoredPart(storage, store.getState().data, part);
  };
  const writeProjects = () => {
    clearTimeout(writeTimer);
    writeTimer = undefined;
    lastWriteAt = Date.now();
    write("projects");
  };
  const scheduleProjects = () => {
    if (writeTimer !== undefined) return;
    const wait = lastWriteAt + PROJECT_WRITE_INTERVAL_MS - Date.now();
    if (wait <= 0) writeProjects();
    else writeTimer = setTimeout(writeProjects, wait);
  };
  const flush = () => {
    if (writeTimer !== undefined) writeProjects();
  };

  // Started and stopped by the owner's effect, so a development double mount leaves it running.
  let stopPersisting: (() => void) | undefined;
  const start = () => {
    stopPersisting?.();
    (["projects", "currentId", "customStyles"] as const).forEach(write);
    lastWriteAt = Date.now();
    const unsubscribe = store.subscribe((next, prev) => {
      if (next.data.projects !== prev.data.projects) scheduleProjects();
      if (next.data.currentProjectId !== prev.data.currentProjectId) write("currentId");
      if (next.data.customStyles !== prev.data.customStyles) write("customStyles");
    });
    const onPageHide = () => flush();
    globalThis.addEventListener?.("pagehide", onPageHide);
    const stop = () => {
      if (stopPersisting !== stop) return;
      stopPersisting = undefined;
      flush();
      unsubscribe();
      globalThis.removeEventListener?.("pagehide", onPageHide);
    };
    stopPersisting = stop;
    return stop;
  };

  const setWork = (change: (work: WorkState) => Partial<WorkState>) =>
    store.setState((s) => ({ work: { ...s.work, ...change(s.work) } }));

  return {
    store,
    env,
    dispatch: (action) => {
      const { data } = store.getState();
      const next = scriptReducer(data, action, env);
      if (next !== data) store.setState({ data: next });
    },
    setWork,
    begin(key) {
      if (controllers.has(key)) return null;
      const controller = new AbortController();
      controllers.set(key, controller);
      setWork((w) => ({ busyKeys: setWithKey(w.busyKeys, key, true) }));
      return controller;
    },
    end(key, controller) {
      if (controllers.get(key) !== controller) return;
      controllers.delete(key);
      setWork((w) => ({ busyKeys: setWithKey(w.busyKeys, key, false) }));
    },
    cancel: (key) => controllers.get(key)?.abort(),
    setProgress(field, text) {
      clearTimeout(progressTimers.get(field));
      progressTimers.delete(field);
      setWork(() => ({ [field]: text }));
    },
    clearProgressLater(field, ms) {
      clearTimeout(progressTimers.get(field));
      progressTimers.set(field, setTimeout(() => {
        progressTimers.delete(field);
        setWork(() => ({ [field]: "" }));
      }, ms));
    },
    notify(message) {
      noticeId += 1;
      const notice = { id: noticeId, message };
      setWork((w) => ({ notices: [...w.notices, notice] }));
    },
    flush,
    projectWrites: () => writes,
    start,
    stop() {
      stopPersisting?.();
      for (const t of progressTimers.values()) clearTimeout(t);
      progressTimers.clear();
    },
  };
}
