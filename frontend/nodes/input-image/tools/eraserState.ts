// The eraser's state for one node, shared by its panel and its brush canvas (two mounts). Kept
// for the session only, never with the project.
import { useCallback, useSyncExternalStore } from "react";
import type { EraserResolution, MarkColorKey } from "./eraser";

export interface EraserState {
  canvasOpen: boolean;
  composite: Blob | null;
  markColorNamesZh: string[];
  colorKey: MarkColorKey;
  brushSize: number;
  modelId: string;
  resolution: EraserResolution;
  busy: boolean;
  error: string;
}

export const DEFAULT_MARK_NAMES: readonly string[] = ["红色"];

const INITIAL: EraserState = {
  canvasOpen: false, composite: null, markColorNamesZh: [...DEFAULT_MARK_NAMES], colorKey: "red", brushSize: 32, modelId: "", resolution: "Auto", busy: false, error: "",
};

const states = new Map<string, EraserState>();
const listeners = new Map<string, Set<() => void>>();

export function readEraserState(nodeId: string): EraserState {
  return states.get(nodeId) ?? INITIAL;
}

export function patchEraserState(nodeId: string, patch: Partial<EraserState>): void {
  states.set(nodeId, { ...readEraserState(nodeId), ...patch });
  for (const l of listeners.get(nodeId) ?? []) l();
}

/** What opening the tool starts from: no error, no composite, the default names, the canvas shut. */
export function openEraserState(nodeId: string): void {
  patchEraserState(nodeId, { error: "", composite: null, markColorNamesZh: [...DEFAULT_MARK_NAMES], canvasOpen: false });
}

export function useEraserState(nodeId: string): [EraserState, (patch: Partial<EraserState>) => void] {
  const subscribe = useCallback(
    (listener: () => void) => {
      const set = listeners.get(nodeId) ?? new Set();
      listeners.set(nodeId, set);
      set.add(listener);
      return () => {
        set.delete(listener);
        if (set.size === 0) listeners.delete(nodeId);
      };
    },
    [nodeId],
  );
  const state = useSyncExternalStore(subscribe, () => readEraserState(nodeId));
  const patch = useCallback((p: Partial<EraserState>) => patchEraserState(nodeId, p), [nodeId]);
  return [state, patch];
}
