import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { createNodeExecutor, runWithVideosPaused } from "./nodeExecution";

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
  const videos = { pause: vi.fn(), resume: vi.fn() };
  await expect(runWithVideosPaused(async () => Promise.reject(new Error("x")), videos)).rejects.toThrow("x");
  expect(videos.pause).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(499);
  expect(videos.resume).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(videos.resume).toHaveBeenCalledTimes(1);
});
