import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, storyboardPlanAnswer, storyboardSequenceAnswer, type FakeAnswer, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { fakeScope } from "../../test-fakes";
import { cellLabels, createStoryboardCreation } from "./creation";
import type { StoryboardShot } from "./shots";

let scope: FakeScope;
let store: EditorStore;
let alerts: string[];

const node = (id: string, type: string, settings: Record<string, unknown>): NodeRecord => ({
  id, type, x: 100, y: 40, width: 600, height: 500, content: "", prompt: "", nodeName: `${type}_1`, settings,
});
const settingsOf = (id: string) => store.getState().nodes.find((n) => n.id === id)!.settings;
const chat = (): ModelConfig => ({ id: "gpt-x", provider: "Relay", modelName: "gpt-x-wire", type: "Chat", key: "sk-chat", url: `${scope.endpoints.DEFAULT_BASE_URL}/` });
const creation = (sleep?: (ms: number) => Promise<void>) =>
  createStoryboardCreation({ store, apiConfigs: () => [chat()], globalApiKey: () => "", alert: (t) => void alerts.push(t), now: () => 500, sleep });
const answer = (a: FakeAnswer) => scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [a] });
const plan = (n: number) => Array.from({ length: n }, (_, i) => ({ shot_number: i + 1, shot_size: "近景", description_zh: `画面${i + 1}`, prompt: `p${i + 1}`, mood: "x" }));
const lastBody = async () => (await scope.requests()).at(-1)!.json as { model: string; max_tokens: number; temperature: number; stream: boolean; messages: { content: string }[] };

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  alerts = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await scope.remove();
});

describe("shots from a script", () => {
  it("appends the planned shots after the old ones and records the answer with a 2x3 layout for five", async () => {
    await answer(storyboardPlanAnswer(plan(5)));
    store.getState().setNodes([node("sb", "storyboard-node", { shots: [{ id: "old", scene_index: 1 }] })]);
    const table = await creation().generateFromScript("sb", "剧本", undefined, "gpt-x-wire");
    const shots = settingsOf("sb").shots as StoryboardShot[];
    expect(shots.map((s) => s.id)).toEqual(["old", "shot-500-0", "shot-500-1", "shot-500-2", "shot-500-3", "shot-500-4"]);
    expect(shots[1]).toMatchObject({ scene_index: 1, description: "画面1", prompt: "p1", camera: "近景", status: "draft", model: "sora-2", ratio: "16:9", duration: "15s" });
    expect(JSON.parse(settingsOf("sb").jsonData as string)).toEqual({ layout_specification: "2x3", total_shots: 5, shots: plan(5) });
    expect(table?.layout_specification).toBe("2x3");
    const body = await lastBody();
    expect(body).toMatchObject({ model: "gpt-x-wire", max_tokens: 16000, temperature: 0.7, stream: false });
    expect(body.messages.map((m) => m.content)).toEqual([expect.stringContaining("请根据剧本内容智能分析并生成合适数量的分镜镜头。"), "剧本"]);
  });

  it("asks for rows × columns shots with a grid", async () => {
    await answer(storyboardPlanAnswer(plan(1)));
    store.getState().setNodes([node("sb", "storyboard-node", {})]);
    await creation().generateFromScript("sb", "剧本", { rows: 3, cols: 4 });
    expect((await lastBody()).messages[0]!.content).toContain("请生成 12 个分镜镜头，按照 3x4 的布局。");
  });

  it.each<[string, FakeAnswer, string | RegExp]>([
    ["no JSON span", { json: { choices: [{ message: { content: "抱歉" } }] } }, "未找到JSON格式的分镜数据"],
    ["a span that does not parse", { json: { choices: [{ message: { content: "{shots: [}" } }] } }, /JSON/],
    ["no shots", storyboardPlanAnswer([]), "未生成任何分镜镜头"],
    ["a refusal", { status: 429, text: "slow down" }, "API请求失败: 429 - slow down"],
  ])("rejects on %s and writes nothing", async (_name, reply, message) => {
    await answer(reply);
    const settings = { shots: [{ id: "old" }] };
    store.getState().setNodes([node("sb", "storyboard-node", settings)]);
    await expect(creation().generateFromScript("sb", "剧本")).rejects.toThrow(message);
    expect(settingsOf("sb")).toEqual(settings);
  });

  it("alerts on a blank script without asking anyone", async () => {
    store.getState().setNodes([node("sb", "storyboard-node", {})]);
    expect(await creation().generateFromScript("sb", "  ")).toBeUndefined();
    expect(alerts).toEqual(["请输入剧本文本"]);
    expect(await scope.requests()).toEqual([]);
  });
});

describe("chart cells from a script", () => {
  const old = [{ id: "keep-0", prompt: "x", refs: ["r0"], linkNodeId: "n" }];
  it.each<[string, string, number | undefined, number, Record<string, unknown>]>([
    ["an answer's 4x4 layout", "4x4", undefined, 16, { rows: 4, cols: 4 }],
    ["a 13x2 layout, ignored", "13x2", undefined, 6, { rows: 2, cols: 3 }],
    ["a total count", "4x4", 7, 7, { rows: 3, cols: 3, totalGrids: 7, gridMode: "grid" }],
  ])("takes %s", async (_name, layout, total, count, shape) => {
    await answer(storyboardPlanAnswer(plan(2), layout));
    store.getState().setNodes([node("ch", "storyboard-chart-node", { cells: old })]);
    await creation().generateFromScriptForChart("ch", "文本", 2, 3, undefined, total);
    const s = settingsOf("ch");
    const cells = s.cells as Array<{ id: string; prompt: string; refs?: unknown; linkNodeId?: string }>;
    expect(cells).toHaveLength(count);
    expect(cells[0]).toEqual({ id: "keep-0", refs: ["r0"], prompt: JSON.stringify({ shot_number: 1, shot_size: "近景", description_zh: "画面1", description_en: "", prompt: "p1" }, null, 2) });
    expect(cells.slice(1).map((c) => c.id)).toEqual(Array.from({ length: count - 1 }, (_, i) => `c-${i + 1}`));
    expect(cells[2]!.prompt).toBe("");
    expect(s).toMatchObject(shape);
  });

  it("rejects for a node of another type, without alerts", async () => {
    store.getState().setNodes([node("sb", "storyboard-node", {})]);
    await expect(creation().generateFromScriptForChart("sb", "文本", 2, 2)).rejects.toThrow("节点类型错误：请确保分镜图表节点已正确创建");
    expect(alerts).toEqual([]);
  });
});

describe("a sequence of image nodes from a shot", () => {
  const shot: StoryboardShot = { id: "a", prompt: "hero", image_url: "data:image/png;base64,AA", status: "done", video_url: "v" };

  it("places N image nodes beside the storyboard and leaves a finished shot finished", async () => {
    await answer(storyboardSequenceAnswer(["one", "two", "three"]));
    store.getState().setNodes([node("sb", "storyboard-node", { shots: [shot] })]);
    await creation().generateSequenceFromShot("sb", shot, { model: "gpt-x-wire", count: 3 });
    const made = store.getState().nodes.filter((n) => n.type === "gen-image");
    expect(made.map((n) => [n.x, n.y, n.prompt])).toEqual([[800, 40, "one"], [800, 400, "two"], [800, 760, "three"]]);
    expect(made[0]!.settings).toMatchObject({ model: "qwen-image-edit", ratio: "16:9", resolution: "1K", batchSize: 1 });
    expect(new Set(made.map((n) => n.id)).size).toBe(3);
    expect(made.every((n) => !/^node-\d+$/.test(n.id))).toBe(true);
    expect((settingsOf("sb").shots as StoryboardShot[])[0]).toMatchObject({ status: "done", generatingProgress: 100 });
    expect(alerts).toEqual(["成功创建 3 个AI绘画节点"]);
    expect(await lastBody()).toMatchObject({ max_tokens: 2000, messages: [{}, { content: expect.stringContaining("原始分镜提示词：\nhero\n\n请基于此提示词生成3个") }] });
  });

  it("fails on a wrong count and creates nothing", async () => {
    await answer(storyboardSequenceAnswer(["one", "two", "three"]));
    store.getState().setNodes([node("sb", "storyboard-node", { shots: [shot] })]);
    await creation().generateSequenceFromShot("sb", shot);
    expect(store.getState().nodes).toHaveLength(1);
    expect(alerts).toEqual(["生成失败: 期望4个提示词，但得到3个"]);
    expect((settingsOf("sb").shots as StoryboardShot[])[0]).toMatchObject({ status: "done", generatingProgress: 0 });
  });
});

describe("cutting a grid image into shots", () => {
  it("looks a node up three more times, 50 ms apart, before it gives up", async () => {
    const waits: number[] = [];
    const sleep = (ms: number) => (waits.push(ms), Promise.resolve());
    await expect(creation(sleep).splitImageToShots("missing", "data:image/png;base64,AA", { rows: 2, cols: 2 })).rejects.toThrow("节点类型错误");
    expect(waits).toEqual([50, 50, 50]);
    expect(alerts).toEqual(["拆解失败: 节点类型错误：请确保分镜节点已正确创建"]);
  });

  it.each<[number, number, number, string, string]>([
    [0, 2, 2, "左上区域 - 分解序列 1/4", "Top Left Area - Split Sequence 1/4"],
    [3, 2, 2, "右下区域 - 分解序列 4/4", "Bottom Right Area - Split Sequence 4/4"],
    [4, 3, 3, "第2行第2列 - 分解序列 5/9", "Row 2 Col 2 - Split Sequence 5/9"],
  ])("labels cell %i of %i × %i", (i, rows, cols, zh, en) => {
    expect(cellLabels(i, rows, cols)).toEqual({ zh, en });
  });
});
