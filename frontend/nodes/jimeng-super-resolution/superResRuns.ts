// Runs of super-resolution nodes against the editor store: the result written into the node, its
// linked previews and one new preview, and a history item prepended. The running state and the
// error line live here, outside the node record, so a failure writes nothing into the document.
import { createNode } from "../../canvas/nodeFactory";
import { generateId as newId } from "../../common/ids";
import { inputQueriesOf } from "../../editor/inputQueries";
import type { EditorStore } from "../../editor/store";
import { nodeLookup } from "../../editor/useNode";
import { NodeGone, resolutionOf, runSuperResolution, type SuperResRun } from "./superResolution";

const DEFAULT_WIDTH = 320;
const PREVIEW_GAP = 80;

export interface RunState {
  running: boolean;
  error: string;
}

const IDLE: RunState = { running: false, error: "" };
const states = new Map<string, RunState>();
const listeners = new Set<() => void>();

export function runStateOf(nodeId: string): RunState {
  return states.get(nodeId) ?? IDLE;
}

export function subscribeRuns(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function setState(nodeId: string, state: RunState): void {
  if (!state.running && !state.error) states.delete(nodeId);
  else states.set(nodeId, state);
  for (const l of listeners) l();
}

/** Writes one result: the node, every preview it feeds, one new linked preview, the history. */
export function applySuperResResult(store: EditorStore, nodeId: string, result: string, generateId: () => string = newId): void {
  const s = store.getState();
  const node = nodeLookup(s.nodes).get(nodeId);
  if (!node) return;
  s.updateNode(nodeId, { content: result });
  const byId = nodeLookup(s.nodes);
  for (const c of s.connections) {
    if (c.from === nodeId && byId.get(c.to)?.type === "preview") s.updateNode(c.to, { content: result, previewType: "image" });
  }
  const preview = {
    ...createNode(generateId(), "preview", node.x + (node.width || DEFAULT_WIDTH) + PREVIEW_GAP, node.y, undefined, undefined, store.getState().nodes),
    content: result,
    previewType: "image" as const,
  };
  s.setNodes((prev) => [...prev, preview]);
  s.setConnections((prev) => [...prev, { id: generateId(), from: nodeId, to: preview.id }]);
  const resolution = resolutionOf(node.settings.resolution);
  // Prepended only: the history keeps its own length rule.
  s.setHistory((prev) => [
    { id: generateId(), url: result, type: "image", prompt: `即梦智能超清 ${resolution}`, time: new Date().toLocaleString(), status: "completed", progress: 100, modelName: "即梦智能超清" },
    ...prev,
  ]);
}

export interface StartOptions extends Pick<SuperResRun, "baseUrl" | "apiKey" | "compress" | "pollMs" | "limitMs"> {
  generateId?: () => string;
}

/** One run of the node; a second start while one runs is ignored. Resolves when it has ended. */
export async function startSuperResRun(store: EditorStore, nodeId: string, options: StartOptions): Promise<void> {
  if (runStateOf(nodeId).running) return;
  const s = store.getState();
  const node = nodeLookup(s.nodes).get(nodeId);
  if (!node) return;
  const alive = () => nodeLookup(store.getState().nodes).has(nodeId);
  const { generateId, ...service } = options;
  setState(nodeId, { running: true, error: "" });
  try {
    const image = inputQueriesOf(s.nodes, s.connections).getConnectedInputImages(nodeId)[0];
    const result = await runSuperResolution({ ...service, image, resolution: node.settings.resolution, scale: node.settings.scale, alive });
    if (!alive()) throw new NodeGone();
    applySuperResResult(store, nodeId, result, generateId);
    setState(nodeId, IDLE);
  } catch (e) {
    if (e instanceof NodeGone) {
      console.log("[JimengSuperRes] 节点已删除，停止查询");
      setState(nodeId, IDLE);
      return;
    }
    console.error("[JimengSuperRes] 超清失败:", e);
    setState(nodeId, { running: false, error: (e instanceof Error && e.message) || "生成失败" });
  }
}
