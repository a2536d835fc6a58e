// A result handler's input over a generating node and its preview, with the writes applied.
import type { NodeRecord } from "../common/records";
import type { HistoryItem } from "../editor/types";
import { fakeScope } from "../test-fakes";
import type { ResultHandlerInput } from "./runTypes";

export const gen: NodeRecord = { id: "gen", type: "gen-image", x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", nodeName: "Gen", settings: { enableInterleave: true } };
export const preview: NodeRecord = { ...gen, id: "p1", type: "preview", nodeName: "P", settings: { previewSourceModel: "old", keep: true } };

export function resultRun(result: unknown, currentModel: string, more: Partial<ResultHandlerInput> = {}) {
  let nodes = [gen, preview];
  let items: HistoryItem[] = [{ id: "t1", status: "generating" }];
  const patch = (id: string, change: (n: NodeRecord) => NodeRecord) => (nodes = nodes.map((n) => (n.id === id ? change(n) : n)));
  const input: ResultHandlerInput = {
    result, taskId: "t1", node: gen, baseUrl: fakeScope.origin, apiKey: "k", currentModel, isMidjourney: false, isVideoGeneration: false,
    connections: [{ id: "c", from: "gen", to: "p1" }], nodes, nodesRef: { get current() { return nodes; } },
    updateNode: (id, p) => patch(id, (n) => ({ ...n, ...p })), updateNodeSettings: (id, p) => patch(id, (n) => ({ ...n, settings: { ...n.settings, ...p } })),
    setHistory: (u) => (items = typeof u === "function" ? u(items) : u), ...more,
  };
  return { input, item: () => items[0], node: (id: string) => nodes.find((n) => n.id === id) };
}

