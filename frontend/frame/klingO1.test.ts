import { act, cleanup, renderHook } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { dispatchFrameEvent } from "../editor/events";
import type { HistoryItem } from "./generationHistory";
import { KLING_O1_POLL_MS, useKlingO1Polling, type RefreshVideoTask } from "./klingO1";
import { useFrameHistory } from "./useFrameHistory";

const kling = (id: string, extra: Partial<HistoryItem> = {}): HistoryItem => ({
  id, status: "generating", remoteTaskId: `r-${id}`, apiConfig: { modelId: "kling-o1-video" }, ...extra,
});
const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

let log: MockInstance<typeof console.log>;
beforeEach(() => {
  vi.useFakeTimers();
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const logged = (text: string) => log.mock.calls.filter((c) => c[0] === text).map((c) => c.slice(1));
const tick = () => act(() => void vi.advanceTimersByTime(KLING_O1_POLL_MS));

/** The frame's history hook over a node list of its own, with the stored history loaded. */
function renderFrame(items: HistoryItem[], nodes: NodeRecord[] = [], refreshVideoTask?: RefreshVideoTask) {
  const r = renderHook(() => {
    const [ns, setNodes] = useState(nodes);
    return { nodes: ns, ...useFrameHistory({ setNodes, connections: [], refreshVideoTask }) };
  });
  act(() => void vi.advanceTimersByTime(100));
  act(() => r.result.current.setHistory(items));
  return r;
}

describe("Kling O1 polling", () => {
  it("refreshes only generating Kling O1 items with a remote task, and stops once they end", async () => {
    const refresh = vi.fn<RefreshVideoTask>(async () => {});
    const { result, unmount } = renderFrame(
      [kling("k1"), kling("k2", { remoteTaskId: "" }), kling("k3", { apiConfig: { modelId: "kling-v2-6" } }), kling("k4", { status: "completed" })],
      [],
      refresh,
    );
    expect(logged("[App] 可灵 O1 轮询检查，正在生成的任务数:").at(-1)).toEqual([1]);
    tick();
    await act(async () => {});
    tick();
    await act(async () => {});
    expect(refresh.mock.calls.map(([i]) => i.id)).toEqual(["k1", "k1"]);

    act(() => result.current.setHistory((h) => h.map((i) => (i.id === "k1" ? { ...i, status: "completed" } : i))));
    expect(logged("[App] 清理可灵 O1 轮询定时器，数量:")).toEqual([[1]]);
    tick();
    expect(refresh).toHaveBeenCalledTimes(2);

    act(() => result.current.setHistory((h) => [kling("k5"), ...h]));
    unmount();
    tick();
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  // The list can change under a running timer before the timers are rebuilt.
  it.each([
    ["removed", [] as HistoryItem[], "[App] 可灵 O1 任务不存在，停止轮询:"],
    ["failed", [kling("k1", { status: "failed" })], "[App] 可灵 O1 任务状态已变化，停止轮询:"],
  ])("stops at the next tick when the item was %s", (_, later, text) => {
    const refresh = vi.fn<RefreshVideoTask>(async () => {});
    const list = [kling("k1")];
    const ref = { current: list as readonly HistoryItem[] };
    renderHook(() => useKlingO1Polling(list, ref, refresh));
    tick();
    ref.current = later;
    tick();
    tick();
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(logged(text)).toEqual([["k1"]]);
  });

  it("gives a task no second refresh while its first one still runs, also across rebuilt timers", async () => {
    let finish = () => {};
    const refresh = vi.fn<RefreshVideoTask>(() => new Promise<void>((r) => (finish = r)));
    const { result } = renderFrame([kling("k1")], [], refresh);
    tick();
    tick();
    act(() => result.current.setHistory((h) => [...h, { id: "other" }]));
    tick();
    expect(refresh).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    tick();
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it("logs a failed refresh and keeps polling", async () => {
    const refresh = vi.fn<RefreshVideoTask>(async () => { throw new Error("offline"); });
    renderFrame([kling("k1")], [], refresh);
    tick();
    await act(async () => {});
    tick();
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(console.error).toHaveBeenCalledWith("[App] 可灵 O1 轮询刷新失败:", expect.objectContaining({ message: "offline" }));
  });

  it("starts no timers without the task refresh and says so once", () => {
    const { result } = renderFrame([kling("k1")]);
    act(() => result.current.setHistory((h) => [kling("k2"), ...h]));
    expect(vi.getTimerCount()).toBe(1); // the stored copy's write
    expect(vi.mocked(console.warn).mock.calls.filter((c) => String(c[0]).includes("可灵 O1 轮询未启动"))).toHaveLength(1);
  });
});

describe("Kling O1 completion events", () => {
  const video = `https://cdn.test/${"v".repeat(80)}.mp4`;
  const nodes = () => [
    node("p1", "preview"), node("p2", "preview"), node("g1", "gen-video", { isGenerating: true }), node("x", "text-node"),
  ];

  it("completes the item and puts the video into the named preview nodes only", () => {
    const { result } = renderFrame([kling("k1", { url: "old" }), kling("k2")], nodes());
    act(() =>
      dispatchFrameEvent("klingO1VideoComplete", {
        taskId: "k1", videoUrl: video, generationTime: "42.0s", sourceNodeId: "g1", previewNodeIds: ["p1", "x"], previewSourceModel: "kling-o1",
      }),
    );
    const [k1, k2] = result.current.history;
    expect(k1).toMatchObject({ status: "completed", url: video, progress: 100, generationTime: "42.0s" });
    expect(k2).toEqual(kling("k2"));
    const [p1, p2, g1, x] = result.current.nodes;
    expect(p1).toMatchObject({ content: video, previewType: "video", settings: { previewSourceModel: "kling-o1" } });
    expect(p2).toEqual(nodes()[1]);
    expect(x).toEqual(nodes()[3]);
    expect(g1?.isGenerating).toBe(false);
    expect(logged("[App] 收到 klingO1VideoComplete 事件:")[0]?.[0]).toMatchObject({ videoUrl: video.slice(0, 50) });
  });

  it.each([["an id the history does not hold", "gone"], ["no task id", undefined]])("updates the named nodes for %s", (_, taskId) => {
    const { result } = renderFrame([kling("k2")], nodes());
    const detail = { taskId, videoUrl: video, sourceNodeId: "g1", previewNodeIds: ["p2"] } as Parameters<typeof dispatchFrameEvent<"klingO1VideoComplete">>[1];
    act(() => dispatchFrameEvent("klingO1VideoComplete", detail));
    expect(result.current.history).toEqual([kling("k2")]);
    expect(result.current.nodes[1]).toMatchObject({ content: video, previewType: "video" });
    expect(result.current.nodes[2]?.isGenerating).toBe(false);
  });

  it.each([
    ["assetDownloadComplete", (id: string) => dispatchFrameEvent("assetDownloadComplete", { assetId: id })],
    ["allAssetsDownloadComplete", (id: string) => dispatchFrameEvent("allAssetsDownloadComplete", { taskId: id })],
  ])("%s completes the Kling O1 item it names and nothing else", (_, send) => {
    const other = kling("mj", { apiConfig: { modelId: "midjourney" } });
    const { result } = renderFrame([kling("k1", { progress: 80 }), kling("k2"), other]);
    act(() => ["k1", "mj", "unknown"].forEach(send));
    expect(result.current.history).toEqual([{ ...kling("k1"), status: "completed", progress: 100 }, kling("k2"), other]);
  });
});
