import { act, cleanup, renderHook } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { editorStore } from "../editor/appStore";
import { createTaskRefresh } from "../generation/taskRefresh";
import { fakeScope } from "../test-fakes";
import type { HistoryItem } from "./generationHistory";
import { KLING_O1_POLL_MS } from "./klingO1";
import { useFrameHistory, type FrameHistoryOptions } from "./useFrameHistory";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;

beforeEach(async () => {
  await fakeScope.clearRequests();
  editorStore.setState({ history: [] });
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function renderFrame(extra: Partial<FrameHistoryOptions>) {
  return renderHook(() => {
    const [nodes, setNodes] = useState<NodeRecord[]>([]);
    return { nodes, ...useFrameHistory({ setNodes, connections: [], ...extra }) };
  });
}
// The stored history is read a moment after mount.
const loaded = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 50)));

describe("task refresh in the frame", () => {
  it("a generating Kling O1 item is completed by the frame's timer through the video refresh", async () => {
    await fakeScope.script({
      family: "relay", method: "GET", path: "/kling/v1/videos/omni-video/task-1",
      answers: [{ json: { data: { task_status: "succeed", task_result: { videos: [{ url: "https://v/done.mp4" }] } } } }],
    });
    const setHistoryRef: { current?: (u: HistoryItem[] | ((h: HistoryItem[]) => HistoryItem[])) => void } = {};
    const refresh = createTaskRefresh(() => ({
      apiConfigs: [], globalApiKey: "sk", connections: [], setNodes: () => {}, setHistory: (u) => setHistoryRef.current?.(u),
    }));
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const r = renderFrame({ refreshVideoTask: refresh.handleRefreshVideo });
    setHistoryRef.current = r.result.current.setHistory;
    await loaded();
    act(() => r.result.current.setHistory([
      { id: "k1", type: "video", status: "generating", remoteTaskId: "task-1", apiConfig: { modelId: "kling-o1-video", baseUrl: BASE } },
    ]));
    await act(() => vi.advanceTimersByTimeAsync(KLING_O1_POLL_MS));
    await vi.waitFor(() => expect(r.result.current.history[0]).toMatchObject({ status: "completed", url: "https://v/done.mp4" }));
    expect((await fakeScope.requests()).map((q) => q.path)).toEqual(["/kling/v1/videos/omni-video/task-1"]);
  });

  it("the RunningHub refresh at start runs once, with the first list there is", async () => {
    const auto = vi.fn();
    const r = renderFrame({ autoRefreshRhComfy: auto });
    await loaded();
    expect(auto).not.toHaveBeenCalled();
    const first: HistoryItem[] = [{ id: "rh", modelName: "RH ComfyUI", status: "failed" }];
    act(() => r.result.current.setHistory(first));
    act(() => r.result.current.setHistory((h) => [{ id: "x" }, ...h]));
    expect(auto.mock.calls).toEqual([[first]]);
  });
});
