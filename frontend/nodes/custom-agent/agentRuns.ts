// Run state of every agent on the page, kept outside the node bodies: the canvas unmounts bodies
// out of view, and a run (from the button or a group run) must go on and show when scrolled back.
import { createStore } from "zustand/vanilla";
import { nextFrame } from "../../common/nextFrame";
import type { EditorStore } from "../../editor/store";

export type AgentRunKind = "run" | "continue" | "rewrite";

export interface AgentRun {
  kind: AgentRunKind;
  /** The output area's text while an answer streams in, and after a cancel until the body saves it. */
  streamed: string | null;
  busy: boolean;
}

export interface AgentRunsState {
  runs: Readonly<Record<string, AgentRun>>;
}

export const agentRuns = createStore<AgentRunsState>(() => ({ runs: {} }));

const controllers = new Map<string, AbortController>();

function patchRun(id: string, patch: Partial<AgentRun> | null): void {
  agentRuns.setState((s) => {
    const runs = { ...s.runs };
    if (patch === null) delete runs[id];
    else runs[id] = { kind: "run", streamed: null, busy: false, ...runs[id], ...patch };
    return { runs };
  });
}

export const isAgentBusy = (id: string): boolean => agentRuns.getState().runs[id]?.busy === true;

/** Marks the node busy and hands out the signal of its new request; null when one is running. */
export function beginAgentRun(id: string, kind: AgentRunKind): AbortSignal | null {
  if (isAgentBusy(id)) return null;
  const controller = new AbortController();
  controllers.set(id, controller);
  patchRun(id, { kind, busy: true, streamed: null });
  return controller.signal;
}

// Pieces arrive far more often than frames: the shown text is renewed at most once a frame, so a
// long answer is not laid out again for every piece.
const pendingText = new Map<string, string>();
let flushScheduled = false;
function flushShownText(only?: string): void {
  const ids = only === undefined ? [...pendingText.keys()] : pendingText.has(only) ? [only] : [];
  for (const id of ids) {
    patchRun(id, { streamed: pendingText.get(id)! });
    pendingText.delete(id);
  }
}

export function showAgentText(id: string, text: string): void {
  pendingText.set(id, text);
  if (flushScheduled) return;
  flushScheduled = true;
  nextFrame(() => {
    flushScheduled = false;
    flushShownText();
  });
}

/** The request ended; `keepText` leaves the streamed text shown (a cancel or failure). */
export function endAgentRun(id: string, keepText: boolean): void {
  flushShownText(id);
  controllers.delete(id);
  const streamed = agentRuns.getState().runs[id]?.streamed ?? null;
  if (keepText && streamed !== null) patchRun(id, { busy: false });
  else patchRun(id, null);
  for (const listener of endListeners) listener(id);
}

export function cancelAgentRun(id: string): void {
  controllers.get(id)?.abort();
}

/** The body took the left-over streamed text into its own area. */
export function dropAgentText(id: string): void {
  if (!isAgentBusy(id)) patchRun(id, null);
}

const endListeners = new Set<(id: string) => void>();

// --- Text areas of a shown body ---------------------------------------------------------------

export interface AgentTexts {
  systemPrompt: string;
  userPrompt: string;
  output: string;
}

const textSources = new Map<string, () => AgentTexts>();

/** A shown body lends its text areas (pending saves flushed on read) to requests started anywhere. */
export function lendAgentTexts(id: string, read: () => AgentTexts): () => void {
  textSources.set(id, read);
  return () => {
    if (textSources.get(id) === read) textSources.delete(id);
  };
}

export function borrowAgentTexts(id: string): AgentTexts | null {
  return textSources.get(id)?.() ?? null;
}

// --- Group-run triggers -----------------------------------------------------------------------

export const TRIGGER_DELAY_MS = 100;

const isTrigger = (v: unknown): boolean => v !== undefined && v !== null && v !== "" && v !== 0 && v !== false;

/**
 * Starts `run` for every agent whose `_executeTrigger` changes to a new value. A value present when
 * a node first appears (a document loads, a node is added or pasted) is only remembered; a value
 * arriving while that agent is busy is taken up when its request ends. Answers the unsubscribe.
 */
export function watchAgentTriggers(store: EditorStore, run: (id: string) => void, delayMs = TRIGGER_DELAY_MS): () => void {
  const seen = new Map<string, unknown>();
  const waiting = new Set<string>();
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const start = (id: string) => {
    console.log("[CustomAgentNode] 检测到外部执行触发，开始执行:", id);
    const timer = setTimeout(() => {
      timers.delete(timer);
      run(id);
    }, delayMs);
    timers.add(timer);
  };
  const look = () => {
    const present = new Set<string>();
    const stale: string[] = [];
    for (const n of store.getState().nodes) {
      if (n.type !== "custom-agent") continue;
      present.add(n.id);
      const value = n.settings._executeTrigger;
      if (!seen.has(n.id)) {
        seen.set(n.id, value);
        // Saved mid-run and loaded again: no request of this page is behind the mark.
        if (n.settings._agentRunning === true && !isAgentBusy(n.id)) stale.push(n.id);
        continue;
      }
      if (value === seen.get(n.id)) continue;
      seen.set(n.id, value);
      if (!isTrigger(value)) continue;
      if (isAgentBusy(n.id)) waiting.add(n.id);
      else start(n.id);
    }
    for (const id of seen.keys()) if (!present.has(id)) seen.delete(id);
    for (const id of stale) store.getState().updateNodeSettings(id, { _agentRunning: false });
  };
  const onEnd = (id: string) => {
    if (!waiting.delete(id)) return;
    if (store.getState().nodes.some((n) => n.id === id)) start(id);
  };
  look();
  const unsubscribe = store.subscribe((s, prev) => {
    if (s.nodes !== prev.nodes) look();
  });
  endListeners.add(onEnd);
  return () => {
    unsubscribe();
    endListeners.delete(onEnd);
    for (const t of timers) clearTimeout(t);
  };
}
