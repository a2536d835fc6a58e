import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { fakeScope } from "../../test-fakes";
import { useGeneration } from "../useGeneration";

// The backup relay does not serve Hailuo: the engine's run shows which key reached which host.
// The builder's relay addresses point at this file's scope.
const scope = fakeScope;
let store: EditorStore;

beforeEach(async () => {
  await scope.clearRequests();
  store = createEditorStore({ storage: null });
  vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const node: NodeRecord = {
  id: "gen", type: "gen-video", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "a wave", nodeName: "Gen", settings: { model: "hailuo-2.3" },
};

async function run(entryUrl: string, entryKey: string, globalApiKey: string) {
  // A refused answer ends the run at once; the request has arrived by then.
  for (const family of ["relay", "backup-relay"] as const) {
    await scope.script({ family, method: "POST", path: "/minimax/v1/video_generation", answers: [{ status: 400, json: { error: "stop here" } }] });
  }
  store.getState().setNodes([node]);
  const s = () => store.getState();
  const { result } = renderHook(() => useGeneration({
    apiConfigs: [{ id: "hailuo-2.3", provider: "Hailuo", modelName: "", type: "Video", key: entryKey, url: entryUrl }], globalApiKey,
    connections: [], nodes: s().nodes, nodesMap: new Map(s().nodes.map((n) => [n.id, n])), updateNode: s().updateNode, updateNodeSettings: s().updateNodeSettings,
    setHistory: s().setHistory, getConnectedInputImages: () => [], getConnectedImageForInput: () => null, generateId: () => "run-1",
    getLatest: () => ({ nodes: s().nodes, connections: s().connections }),
  }));
  await act(() => result.current.generate(node));
  expect(store.getState().history[0]).toMatchObject({ status: "failed", errorMsg: "stop here" });
  return (await scope.requests()).filter((r) => r.method === "POST").map((r) => [r.family, r.headers.authorization]);
}

describe("Hailuo on the backup relay", () => {
  it.each([
    ["moves to the default relay with the global key", "sk-backup", "sk-global", [["relay", "Bearer sk-global"]]],
    ["stays with its own relay and key when there is no global key", "sk-backup", "", [["backup-relay", "Bearer sk-backup"]]],
  ])("%s", async (_name, entryKey, globalKey, arrived) => {
    expect(await run(scope.endpoints.BACKUP_BASE_URL, entryKey, globalKey)).toEqual(arrived);
  });

  it("polls a moved task where it went, with the key it went with", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/minimax/v1/video_generation", answers: [{ json: { task_id: "h-1", base_resp: { status_code: 0 } } }] });
    await scope.script({ family: "relay", method: "GET", path: "/minimax/v1/query/video_generation", answers: [{ json: { base_resp: { status_code: 2013, status_msg: "polled here" } } }] });
    store.getState().setNodes([node]);
    const s = () => store.getState();
    const { result } = renderHook(() => useGeneration({
      apiConfigs: [{ id: "hailuo-2.3", provider: "Hailuo", modelName: "", type: "Video", key: "sk-backup", url: scope.endpoints.BACKUP_BASE_URL }], globalApiKey: "sk-global",
      connections: [], nodes: s().nodes, nodesMap: new Map(s().nodes.map((n) => [n.id, n])), updateNode: s().updateNode, updateNodeSettings: s().updateNodeSettings,
      setHistory: s().setHistory, getConnectedInputImages: () => [], getConnectedImageForInput: () => null, generateId: () => "run-1",
      getLatest: () => ({ nodes: s().nodes, connections: s().connections }),
    }));
    await act(() => result.current.generate(node));
    await vi.waitFor(() => expect(store.getState().history[0]).toMatchObject({ status: "failed", errorMsg: "polled here" }));
    const polls = (await scope.requests()).filter((r) => r.method === "GET");
    expect(polls.map((r) => [r.family, r.query.task_id, r.headers.authorization])).toEqual([["relay", "h-1", "Bearer sk-global"]]);
  });

  it("leaves any other relay and its key alone", async () => {
    expect(await run(scope.endpoints.DEFAULT_BASE_URL, "sk-own", "sk-global")).toEqual([["relay", "Bearer sk-own"]]);
  });
});
