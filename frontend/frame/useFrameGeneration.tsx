// The frame's one generation engine. It lives in a host component of its own, so its renders
// (a run's ticker, its waits) stay there and never render the frame; the frame and the bodies get
// callers that stay the same for the page's life and reach the engine as it is when called.
import { memo, useMemo, useRef, type MutableRefObject, type ReactElement } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { ModelConfig } from "../common/modelConfig";
import { generateId } from "../common/ids";
import { inputQueriesOf } from "../editor/inputQueries";
import type { NodeComponentProps } from "../editor/nodeComponentProps";
import type { EditorStore } from "../editor/store";
import { useGeneration, type GenerationEngine } from "../generation/useGeneration";

export interface FrameGenerationConfig {
  /** The model entries with their keys, as the API settings hold them. */
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
}

// Music nodes go through `generate` too: the engine tells them apart.
export type FrameGenerationServices = Required<Pick<NodeComponentProps, "generate" | "continueMusic" | "generateChartBatch" | "runExpandImage">>;

interface HostProps {
  store: EditorStore;
  config: FrameGenerationConfig;
  engineRef: MutableRefObject<GenerationEngine | null>;
}

// Renders again only for the document lists and the configuration, not with the frame.
const GenerationHost = memo(function GenerationHost({ store, config, engineRef }: HostProps) {
  const { nodes, connections } = useStore(store, useShallow((s) => ({ nodes: s.nodes, connections: s.connections })));
  const nodesMap = useMemo(() => new Map(nodes.map((n) => [n.id, n])), [nodes]);
  const queries = inputQueriesOf(nodes, connections);
  const ops = store.getState();
  const getLatest = useMemo(() => () => {
    const { nodes: n, connections: c } = store.getState();
    return { nodes: n, connections: c };
  }, [store]);
  engineRef.current = useGeneration({
    apiConfigs: config.apiConfigs, globalApiKey: config.globalApiKey, nodes, connections, nodesMap,
    updateNode: ops.updateNode, updateNodeSettings: ops.updateNodeSettings, setHistory: ops.setHistory,
    getConnectedInputImages: queries.getConnectedInputImages, getConnectedImageForInput: queries.getConnectedImageForInput, generateId,
    getLatest,
  });
  return null;
});

export function useFrameGeneration(store: EditorStore, config: FrameGenerationConfig): { services: FrameGenerationServices; host: ReactElement } {
  const engineRef = useRef<GenerationEngine | null>(null);
  const services = useMemo<FrameGenerationServices>(() => {
    const engine = (): GenerationEngine => {
      if (!engineRef.current) throw new Error("生成引擎尚未就绪");
      return engineRef.current;
    };
    return {
      generate: (node) => engine().generate(node),
      continueMusic: (node, taskId) => engine().continueMusic(node, taskId),
      generateChartBatch: (request) => engine().generateChartBatch(request),
      runExpandImage: (...args) => engine().runExpandImage(...args),
    };
  }, []);
  const { apiConfigs, globalApiKey } = config;
  const hostConfig = useMemo(() => ({ apiConfigs, globalApiKey }), [apiConfigs, globalApiKey]);
  const host = <GenerationHost store={store} config={hostConfig} engineRef={engineRef} />;
  return { services, host };
}
