// Undo and redo over snapshots of the node and connection lists.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ConnectionRecord, NodeRecord } from "./types";

export const MAX_HISTORY_SIZE = 60;
export const HISTORY_SAVE_DELAY_MS = 500;

export interface Snapshot {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
}

const LIST_FIELDS = ["frames", "shots", "previewMjImages", "selectedKeyframes", "analysisResults"] as const;

/** Nodes copied one level (settings and the per-type lists too); connections in full. */
export function takeSnapshot(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): Snapshot {
  return {
    nodes: nodes.map((n) => {
      const copy: NodeRecord = { ...n, settings: { ...n.settings } };
      for (const f of LIST_FIELDS) {
        const list = n[f];
        if (Array.isArray(list)) (copy as unknown as Record<string, unknown>)[f] = [...list];
      }
      return copy;
    }),
    connections: connections.map((c) => ({ ...c })),
  };
}

export interface HistoryState {
  snapshots: Snapshot[];
  index: number;
}

export const EMPTY_HISTORY: HistoryState = Object.freeze({ snapshots: [], index: -1 }) as HistoryState;

/** Appends a snapshot, dropping the redo chain and the oldest entries beyond `max`. */
export function pushSnapshot(state: HistoryState, snapshot: Snapshot, max: number): HistoryState {
  const kept = state.snapshots.slice(0, state.index + 1);
  kept.push(snapshot);
  const snapshots = kept.length > max ? kept.slice(kept.length - max) : kept;
  return { snapshots, index: snapshots.length - 1 };
}

export function stepBack(state: HistoryState): { state: HistoryState; snapshot: Snapshot | null } {
  if (state.index <= 0) return { state, snapshot: null };
  const index = state.index - 1;
  return { state: { ...state, index }, snapshot: state.snapshots[index] ?? null };
}

export function stepForward(state: HistoryState): { state: HistoryState; snapshot: Snapshot | null } {
  if (state.index >= state.snapshots.length - 1) return { state, snapshot: null };
  const index = state.index + 1;
  return { state: { ...state, index }, snapshot: state.snapshots[index] ?? null };
}

export interface UndoHistory {
  saveState(nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): void;
  undo(): Snapshot | null;
  redo(): Snapshot | null;
  canUndo: boolean;
  canRedo: boolean;
  setIsApplyingHistory(flag: boolean): void;
  clearHistory(): void;
  /** Every snapshot kept, for whoever must not free media an undo could bring back. */
  heldSnapshots(): readonly Snapshot[];
  historySize: number;
  currentIndex: number;
}

export function useUndoHistory(maxHistorySize = 50): UndoHistory {
  const stateRef = useRef<HistoryState>(EMPTY_HISTORY);
  const applyingRef = useRef(false);
  const [view, setView] = useState<HistoryState>(EMPTY_HISTORY);

  const commit = useCallback((next: HistoryState) => {
    stateRef.current = next;
    setView(next);
  }, []);

  const saveState = useCallback(
    (nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]) => {
      if (applyingRef.current) return;
      commit(pushSnapshot(stateRef.current, takeSnapshot(nodes, connections), maxHistorySize));
    },
    [commit, maxHistorySize],
  );

  const undo = useCallback(() => {
    const { state, snapshot } = stepBack(stateRef.current);
    if (!snapshot) {
      console.log("[History] 没有可撤销的操作");
      return null;
    }
    console.log("[History] 撤销到索引:", state.index);
    commit(state);
    return snapshot;
  }, [commit]);

  const redo = useCallback(() => {
    const { state, snapshot } = stepForward(stateRef.current);
    if (!snapshot) {
      console.log("[History] 没有可重做的操作");
      return null;
    }
    console.log("[History] 重做到索引:", state.index);
    commit(state);
    return snapshot;
  }, [commit]);

  const setIsApplyingHistory = useCallback((flag: boolean) => {
    applyingRef.current = flag;
  }, []);

  const clearHistory = useCallback(() => commit({ snapshots: [], index: -1 }), [commit]);
  const heldSnapshots = useCallback(() => stateRef.current.snapshots, []);

  return {
    saveState,
    undo,
    redo,
    canUndo: view.index > 0,
    canRedo: view.index < view.snapshots.length - 1,
    setIsApplyingHistory,
    clearHistory,
    heldSnapshots,
    historySize: view.snapshots.length,
    currentIndex: view.index,
  };
}

/**
 * Records the lists 500 ms after their last change, and applies snapshots for undo and redo.
 * The lists an undo puts in place are not recorded again, so the redo chain survives.
 */
export function useHistoryRecording(
  nodes: NodeRecord[],
  connections: ConnectionRecord[],
  replace: (snapshot: Snapshot) => void,
  maxHistorySize = MAX_HISTORY_SIZE,
  delayMs = HISTORY_SAVE_DELAY_MS,
) {
  const history = useUndoHistory(maxHistorySize);
  const appliedRef = useRef<Snapshot | null>(null);
  const firstRef = useRef(true);
  const { saveState, setIsApplyingHistory } = history;

  useEffect(() => {
    // The empty canvas at start is no document yet.
    if (firstRef.current) {
      firstRef.current = false;
      if (nodes.length === 0 && connections.length === 0) return;
    }
    const timer = setTimeout(() => {
      const applied = appliedRef.current;
      appliedRef.current = null;
      if (applied && applied.nodes === nodes && applied.connections === connections) {
        setIsApplyingHistory(false);
        return;
      }
      setIsApplyingHistory(false);
      saveState(nodes, connections);
    }, delayMs);
    return () => clearTimeout(timer);
  }, [nodes, connections, saveState, setIsApplyingHistory, delayMs]);

  const apply = useCallback(
    (snapshot: Snapshot | null) => {
      if (!snapshot) return;
      // Fresh arrays, so later edits never write into the stored snapshot.
      const next = takeSnapshot(snapshot.nodes, snapshot.connections);
      appliedRef.current = next;
      setIsApplyingHistory(true);
      replace(next);
    },
    [replace, setIsApplyingHistory],
  );

  const undo = useCallback(() => apply(history.undo()), [apply, history]);
  const redo = useCallback(() => apply(history.redo()), [apply, history]);
  return { ...history, undo, redo };
}
