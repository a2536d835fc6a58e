// The frame's one video analysis: mounted once, handed to every analysis node. The callers stay
// the same for the page's life and read the model entries as they are when called.
import { useMemo, useRef } from "react";
import type { ModelConfig } from "../common/modelConfig";
import type { EditorStore } from "../editor/store";
import { createVideoAnalysis, type VideoAnalysis } from "../nodes/story/videoAnalysisRun";

export function useVideoAnalysis(store: EditorStore, apiConfigs: readonly ModelConfig[]): VideoAnalysis {
  const configsRef = useRef(apiConfigs);
  configsRef.current = apiConfigs;
  return useMemo(
    () => createVideoAnalysis({ store, apiConfigs: () => configsRef.current, openSettings: () => store.getState().setPanelFlag("settingsOpen", true) }),
    [store],
  );
}
