// The page's one storyboard hook: shot list operations, shot videos and creation, handed to the
// storyboard and chart nodes through the frame services. Every write is a functional update.
import { useMemo, useRef } from "react";
import type { ModelConfig } from "../../common/modelConfig";
import { inputQueriesOf } from "../../editor/inputQueries";
import type { NodeComponentProps } from "../../editor/nodeComponentProps";
import type { EditorStore } from "../../editor/store";
import type { HistoryItem } from "../../editor/types";
import { draftShotsFromAnalysis, type AnalysisResult } from "../story/videoAnalysis";
import { createStoryboardCreation, type SequenceOptions } from "./creation";
import { createShotVideos, type ShotVideos } from "./shotVideoRun";
import { nodeOf, patchShot, writeShots } from "./shotStore";
import { appendShot, insertShotAfter, removeShot, type StoryboardShot } from "./shots";

export type StoryboardServices = Required<
  Pick<
    NodeComponentProps,
    | "importShotsFromAnalysis" | "updateShot" | "addEmptyShot" | "deleteShot" | "generateSingleShot" | "generateFromScript" | "generateFromScriptForChart"
    | "splitImageToShots" | "generateSequenceFromShot"
  >
>;

type HistorySetter = (update: (list: HistoryItem[]) => HistoryItem[]) => void;

export interface StoryboardDeps {
  apiConfigs(): readonly ModelConfig[];
  globalApiKey(): string;
  setHistory: HistorySetter;
  alert?(text: string): void;
  now?(): number;
  cacheVideo?(item: HistoryItem, taskId: string): void;
}

export type Storyboard = StoryboardServices & Pick<ShotVideos, "startVideoPolling" | "storyboardTaskMapRef">;

/** A shot handed over by a view; only an object with an id is one. */
function asShot(value: unknown): StoryboardShot | null {
  return value && typeof value === "object" && typeof (value as { id?: unknown }).id === "string" ? (value as StoryboardShot) : null;
}

/** "shot-" + ms, with a count added in the rare case that id is taken. */
function blankShotId(shots: readonly StoryboardShot[], now: number): string {
  const taken = new Set(shots.map((s) => s.id));
  let id = `shot-${now}`;
  for (let n = 1; taken.has(id); n++) id = `shot-${now}-${n}`;
  return id;
}

const analysisOf = (node: { settings: Record<string, unknown>; analysisResults?: unknown }): AnalysisResult[] => {
  const own = node.settings.analysisResults;
  const list = Array.isArray(own) && own.length > 0 ? own : node.analysisResults;
  return Array.isArray(list) ? (list as AnalysisResult[]) : [];
};

export function createStoryboard(store: EditorStore, deps: StoryboardDeps): Storyboard {
  const alert = deps.alert ?? ((text: string) => window.alert(text));
  const now = deps.now ?? Date.now;
  const videos = createShotVideos({ store, apiConfigs: deps.apiConfigs, globalApiKey: deps.globalApiKey, setHistory: deps.setHistory, alert, now, cacheVideo: deps.cacheVideo });
  const creation = createStoryboardCreation({ store, apiConfigs: deps.apiConfigs, globalApiKey: deps.globalApiKey, alert, now });

  function importShotsFromAnalysis(nodeId: string): void {
    if (nodeOf(store, nodeId)?.type !== "storyboard-node") return;
    const { nodes, connections } = store.getState();
    const source = inputQueriesOf(nodes, connections).getConnectedVideoAnalyzeNode(nodeId);
    if (!source) return alert("请先连接一个视频拆解节点");
    const results = analysisOf(source);
    if (results.length === 0) return alert("视频拆解节点没有分析结果，请先执行分析");
    store.getState().updateNodeSettings(nodeId, { shots: draftShotsFromAnalysis(results, now()) });
  }

  function addEmptyShot(nodeId: string, index?: number): void {
    const at = now();
    writeShots(store, nodeId, (shots) => {
      const id = blankShotId(shots, at);
      return index !== undefined && index >= 0 && index < shots.length ? insertShotAfter(shots, index, id) : appendShot(shots, id);
    });
  }

  return {
    importShotsFromAnalysis,
    updateShot: (nodeId, shotId, patch) => patchShot(store, nodeId, shotId, patch as Partial<StoryboardShot>),
    addEmptyShot,
    deleteShot: (nodeId, shotId) => writeShots(store, nodeId, (shots) => removeShot(shots, shotId)),
    generateSingleShot: async (nodeId, value) => {
      const shot = asShot(value);
      if (shot) await videos.generateSingleShot(nodeId, shot);
    },
    generateFromScript: creation.generateFromScript,
    generateFromScriptForChart: creation.generateFromScriptForChart,
    splitImageToShots: async (nodeId, imageUrl, grid) => void (await creation.splitImageToShots(nodeId, imageUrl, grid)),
    generateSequenceFromShot: async (nodeId, value, options?: SequenceOptions) => {
      const shot = asShot(value);
      if (shot) await creation.generateSequenceFromShot(nodeId, shot, options);
    },
    startVideoPolling: videos.startVideoPolling,
    storyboardTaskMapRef: videos.storyboardTaskMapRef,
  };
}

/** Mounted once by the frame; the services stay the same for the page's life and read the entries as they are when called. */
export function useStoryboard(store: EditorStore, deps: { apiConfigs: ModelConfig[]; globalApiKey: string; setHistory: HistorySetter }): StoryboardServices {
  const latest = useRef(deps);
  latest.current = deps;
  return useMemo(() => {
    const { startVideoPolling: _poll, storyboardTaskMapRef: _tasks, ...services } = createStoryboard(store, {
      apiConfigs: () => latest.current.apiConfigs, globalApiKey: () => latest.current.globalApiKey, setHistory: (update) => latest.current.setHistory(update),
    });
    return services;
  }, [store]);
}
