// The generation engine: one hook the frame mounts once; every generating node runs through it.
// (Outline: the bodies come with the engine work.)
import type { ModelConfig } from "../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import type { ChartBatchRequest } from "../editor/nodeComponentProps";
import type { OutpaintPosition } from "../media/outpaint";
import type { SetHistory, UpdateNode, UpdateNodeSettings } from "./runTypes";

export interface GenerationHookInput {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  connections: readonly ConnectionRecord[];
  nodes: readonly NodeRecord[];
  nodesMap: ReadonlyMap<string, NodeRecord>;
  updateNode: UpdateNode;
  updateNodeSettings: UpdateNodeSettings;
  setHistory: SetHistory;
  getConnectedInputImages: (nodeId: string) => string[];
  getConnectedImageForInput: (nodeId: string, inputType: string) => string | null;
  generateId: () => string;
}

export type RunExpandImage = (
  imageUrl: string, ratio: string, prompt: string, config: ModelConfig, scale?: number, scaleW?: number, scaleH?: number, resolution?: string,
  anchor?: OutpaintPosition,
) => Promise<string[] | null>;

export interface GenerationEngine {
  generate(node: NodeRecord): Promise<void>;
  generateMusic(node: NodeRecord): Promise<void>;
  runExpandImage: RunExpandImage;
  generateChartBatch(request: ChartBatchRequest): Promise<void>;
}

export function useGeneration(input: GenerationHookInput): GenerationEngine {
  throw new Error(`useGeneration(${input.nodes.length}) is not built yet`);
}
