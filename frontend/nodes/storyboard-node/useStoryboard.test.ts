import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, storyboardVideoScripts, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import type { HistoryItem } from "../../editor/types";
import { fakeScope } from "../../test-fakes";
import { isShotTaskLive } from "./shotVideoRun";
import type { StoryboardShot } from "./shots";
import { createStoryboard, useStoryboard, type StoryboardDeps } from "./useStoryboard";

const realSetTimeout = globalThis.setTimeout;
const realSleep = (ms: number) => new Promise((r) => realSetTimeout(r, ms));

let scope: FakeScope;
let store: EditorStore;
let alerts: string[];
let cached: string[];

const board = (shots: StoryboardShot[]): NodeRecord => ({
  id: "sb", type: "storyboard-node", x: 100, y: 50, width: 600, height: 500, content: "", prompt: "", nodeName: "分镜节点_1", settings: { shots },
});
const shotsNow = () => store.getState().nodes.find((n) => n.id === "sb")!.settings.shots as StoryboardShot[];
const history = () => store.getState().history;

function storyboard(configs: ModelConfig[], over: Partial<StoryboardDeps> = {}) {
  return createStoryboard(store, {
    apiConfigs: () => configs, globalApiKey: () => "", setHistory: store.getState().setHistory, alert: (t) => void alerts.push(t),
    cacheVideo: (item) => void cached.push(String(item.url)), ...over,
  });
}
const sora = (): ModelConfig => ({ id: "sora-2", provider: "OpenAI", modelName: "sora-2", type: "Video", key: "sk-video", url: scope.endpoints.DEFAULT_BASE_URL });

/** Lets each poll answer arrive, then moves the clock to the next poll, until `done`. */
async function drivePolls(done: () => boolean, limit = 400): Promise<void> {
  for (let i = 0; i < limit && !done(); i++) {
    for (let wait = 0; vi.getTimerCount() === 0 && !done(); wait++) {
      if (wait > 2000) throw new Error("no poll was scheduled");
      await realSleep(1);
    }
    if (done()) break;
    await vi.advanceTimersByTimeAsync(6000);
  }
}
const settled = () => history().every((h) => h.status !== "generating");

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  alerts = [];
  cached = [];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  await scope.remove();
});

describe("shot videos against the provider", () => {
  it("shows progress 15 then 30 (18 is too small a step), then finishes the shot and its item without any key", async () => {
    for (const s of storyboardVideoScripts(scope.origin, "sora", { progress: [15, 18, 30] })) await scope.script(s);
    store.getState().setNodes([board([{ id: "a", prompt: "a cat", tags: ["warm"] }])]);
    const seen: number[] = [];
    const stop = store.subscribe((s) => {
      const p = s.history[0]?.progress;
      if (typeof p === "number" && p !== seen.at(-1)) seen.push(p);
    });
    const sb = storyboard([sora()]);
    await sb.generateSingleShot("sb", shotsNow()[0]);
    expect(shotsNow()[0]!.status).toBe("generating");
    expect(isShotTaskLive("sb", "a")).toBe(true);
    await drivePolls(settled);
    stop();
    expect(seen).toEqual([0, 15, 30, 100]);
    const [item] = history();
    expect(item).toMatchObject({ status: "completed", url: `${scope.origin}/media/video.mp4`, remoteTaskId: "sb-task-1", sourceNodeId: "storyboard-sb-shot-a" });
    expect(JSON.stringify(item)).not.toContain("sk-video");
    expect(shotsNow()[0]).toMatchObject({ status: "done", video_url: item!.url });
    expect(isShotTaskLive("sb", "a")).toBe(false);
    expect(cached).toEqual([item!.url]);
    const [submit, ...polls] = await scope.requests();
    expect(submit!.headers.authorization).toBe("Bearer sk-video");
    expect(submit!.json).toMatchObject({ model: "sora-2", prompt: "a cat, warm", aspect_ratio: "16:9" });
    expect(polls.map((p) => p.path)).toEqual(Array(4).fill("/v1/videos/sb-task-1"));
  });

  it("gives up after attempt 267: the item times out and the shot is a draft again", async () => {
    for (const s of storyboardVideoScripts(scope.origin, "sora", { end: "never" })) await scope.script(s);
    store.getState().setNodes([board([{ id: "a", prompt: "p" }])]);
    await storyboard([sora()]).generateSingleShot("sb", shotsNow()[0]);
    await drivePolls(settled, 300);
    expect((await scope.requests()).filter((r) => r.method === "GET")).toHaveLength(268);
    expect(history()[0]).toMatchObject({ status: "failed", progress: 0, errorMsg: "生成超时（1600秒）" });
    expect(shotsNow()[0]!.status).toBe("draft");
  });

  it("keeps two submissions of one millisecond as two items, each finishing its own shot", async () => {
    for (const s of storyboardVideoScripts(scope.origin, "seedance", { progress: [20] })) await scope.script(s);
    const seedance: ModelConfig = { ...sora(), id: "seedance-1.5-pro", modelName: "" };
    store.getState().setNodes([board([{ id: "a", prompt: "p", model: seedance.id }, { id: "b", prompt: "q", model: seedance.id }])]);
    const sb = storyboard([seedance], { now: () => 1234 });
    await Promise.all(shotsNow().map((s) => sb.generateSingleShot("sb", s)));
    await drivePolls(settled);
    expect(new Set(history().map((h) => h.id)).size).toBe(2);
    expect(history().map((h) => h.status)).toEqual(["completed", "completed"]);
    expect(shotsNow().map((s) => s.status)).toEqual(["done", "done"]);
  });

  it("lands a refused submission in the item and returns the shot to draft", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/v2/videos/generations", answers: [{ status: 500, text: "busy" }] });
    store.getState().setNodes([board([{ id: "a", prompt: "p" }])]);
    await storyboard([sora()]).generateSingleShot("sb", shotsNow()[0]);
    expect(history()[0]).toMatchObject<Partial<HistoryItem>>({ status: "failed", progress: 0, errorMsg: "API请求失败: 500 - busy" });
    expect(shotsNow()[0]!.status).toBe("draft");
    expect(isShotTaskLive("sb", "a")).toBe(false);
  });

  it.each<[string, Partial<StoryboardShot>, () => ModelConfig[], string]>([
    ["no text", { prompt: "" }, () => [sora()], "请至少填写画面描述或提示词"],
    ["no Video entry", { prompt: "p" }, () => [{ ...sora(), type: "Chat" }], "请先选择一个视频模型"],
    ["no key", { prompt: "p" }, () => [{ ...sora(), key: "" }], "请先配置 API Key"],
  ])("stops with an alert and sends nothing: %s", async (_name, shot, configs, alert) => {
    store.getState().setNodes([board([{ id: "a", ...shot }])]);
    await storyboard(configs()).generateSingleShot("sb", shotsNow()[0]);
    expect(alerts).toEqual([alert]);
    expect(history()).toEqual([]);
    expect(shotsNow()[0]!.status).toBeUndefined();
    expect(await scope.requests()).toEqual([]);
  });
});

describe("shot list services", () => {
  it("adds, inserts, deletes and patches shots through the store, numbering after the largest", () => {
    store.getState().setNodes([board([])]);
    const sb = storyboard([], { now: () => 77 });
    sb.addEmptyShot("sb");
    sb.addEmptyShot("sb");
    sb.addEmptyShot("sb", 0);
    expect(shotsNow().map((s) => [s.id, s.scene_index])).toEqual([["shot-77", 1], ["shot-77-2", 2], ["shot-77-1", 3]]);
    sb.deleteShot("sb", "shot-77-1");
    sb.addEmptyShot("sb");
    expect(shotsNow().map((s) => s.scene_index)).toEqual([1, 2, 3]);
    sb.updateShot("sb", "shot-77", { image_urls: ["u"] });
    expect(shotsNow()[0]).toMatchObject({ image_url: "u", image_urls: ["u"] });
  });

  it("imports the connected analysis, replacing the shots, and alerts when there is none", () => {
    const analysis: NodeRecord = {
      id: "va", type: "video-analyze", x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: "视频拆解_1",
      settings: { analysisResults: [{ time_range: "0-2", keyframes: [{ type: "current", description: "d", mj_prompt: "m" }], global_tags: { style: ["s"], camera: ["c"] } }] },
    };
    store.getState().setNodes([board([{ id: "old" }])]);
    const sb = storyboard([]);
    sb.importShotsFromAnalysis("sb");
    expect(alerts).toEqual(["请先连接一个视频拆解节点"]);
    store.getState().setNodes((n) => [...n, analysis]);
    store.getState().setConnections([{ id: "c", from: "va", to: "sb" }]);
    sb.importShotsFromAnalysis("sb");
    expect(shotsNow()).toEqual([expect.objectContaining({ scene_index: 1, description: "d", prompt: "m", camera: "c", tags: ["s", "c"], status: "draft" })]);
  });
});

it("keeps its services across renders and reads the entries as they are when called", async () => {
  await scope.script({ family: "relay", method: "POST", path: "/v2/videos/generations", answers: [{ status: 400, text: "no" }] });
  store.getState().setNodes([board([{ id: "a", prompt: "p" }])]);
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  const { result, rerender } = renderHook((configs: ModelConfig[]) => useStoryboard(store, { apiConfigs: configs, globalApiKey: "", setHistory: store.getState().setHistory }), {
    initialProps: [] as ModelConfig[],
  });
  const first = result.current;
  await first.generateSingleShot("sb", shotsNow()[0]);
  expect(alert).toHaveBeenCalledWith("请先选择一个视频模型");
  rerender([sora()]);
  expect(result.current).toBe(first);
  await first.generateSingleShot("sb", shotsNow()[0]);
  expect(history()[0]).toMatchObject({ status: "failed", errorMsg: "API请求失败: 400 - no" });
});
