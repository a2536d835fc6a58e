import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { canvasVideoControl, createGroupExecutor, createNodeExecutor, runWithVideosPaused } from "./nodeExecution";

const node = (id: string, type: string, settings: Record<string, unknown> = {}): NodeRecord =>
  ({ id, type, x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", settings, nodeName: id });

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it("runs a generation node without its preview target, triggers an agent and skips the rest", async () => {
  const nodes = [node("g", "gen-video", { _autoCreatedPreviewId: "p1", model: "sora-2" }), node("a", "custom-agent"), node("t", "text-node")];
  const generate = vi.fn(async () => {});
  const updateNodeSettings = vi.fn();
  const run = createNodeExecutor({ getNodes: () => nodes, updateNodeSettings, generate, now: () => 42 });
  await run("g");
  await run("a");
  await run("t");
  await run("missing");
  expect(generate).toHaveBeenCalledWith(expect.objectContaining({ id: "g", settings: { model: "sora-2" } }));
  expect(updateNodeSettings).toHaveBeenCalledWith("a", { _executeTrigger: 42 });
  expect(console.log).toHaveBeenCalledWith("[handleExecuteNode] 节点类型不支持执行:", "text-node");
  expect(console.log).toHaveBeenCalledWith("[handleExecuteNode] 节点不存在:", "missing");
});

it("skips generation nodes while no engine exists", async () => {
  const run = createNodeExecutor({ getNodes: () => [node("g", "gen-image")], updateNodeSettings: vi.fn() });
  await expect(run("g")).resolves.toBeUndefined();
  expect(console.warn).toHaveBeenCalled();
});

it("resumes the videos 500 ms after the run ends, also when it failed", async () => {
  vi.useFakeTimers();
  const resume = vi.fn();
  const videos = { pause: vi.fn(() => resume) };
  await expect(runWithVideosPaused(async () => Promise.reject(new Error("x")), videos)).rejects.toThrow("x");
  expect(videos.pause).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(499);
  expect(resume).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(resume).toHaveBeenCalledTimes(1);
});

it("runs a group's nodes in order with the playing canvas videos paused, and plays only those again", async () => {
  vi.useFakeTimers();
  const root = document.createElement("div");
  const playing = document.createElement("video");
  const stopped = document.createElement("video");
  root.append(playing, stopped);
  Object.defineProperty(playing, "paused", { get: () => false, configurable: true });
  Object.defineProperty(stopped, "paused", { get: () => true, configurable: true });
  const pause = vi.spyOn(playing, "pause").mockImplementation(() => {});
  const play = vi.spyOn(playing, "play").mockImplementation(async () => {});
  const playStopped = vi.spyOn(stopped, "play").mockImplementation(async () => {});
  const nodes = [node("a", "custom-agent"), node("b", "custom-agent")];
  const triggered: string[] = [];
  const run = createGroupExecutor({
    getNodes: () => nodes,
    getGroups: () => [{ id: "g1", name: "分组 1", color: "#fff", nodeIds: ["b", "a"], createdAt: 0, updatedAt: 0 }],
    updateNodeSettings: (id) => void triggered.push(id),
    videos: canvasVideoControl(() => root),
  });
  const done = run("g1");
  await vi.runAllTimersAsync();
  await done;
  expect(triggered).toEqual(["b", "a"]);
  expect(pause).toHaveBeenCalledOnce();
  expect(play).toHaveBeenCalledOnce();
  expect(playStopped).not.toHaveBeenCalled();
});
