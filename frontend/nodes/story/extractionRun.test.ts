import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { ApiConfigStore } from "../../generation/apiConfigStore";
import { fakeScope } from "../../test-fakes";
import { runExtraction, runSceneEnhancement } from "./extractionRun";

let scope: FakeScope;
let store: EditorStore;
let configs: ApiConfigStore;
let alerts: string[];

const ANALYSIS = '分析如下：{"characters":[{"id":"c1","name":"林风","role":"主角"},{"id":"c2","name":"白雪","role":"配角"}],"scenes":[{"id":"s1","name":"山门"}]}';
const reply = (content: string): FakeAnswer => ({ json: { choices: [{ message: { role: "assistant", content } }] } });
const sse = (pieces: string[]): FakeAnswer => ({
  chunks: [...pieces.map((p) => ({ text: `data: ${JSON.stringify({ choices: [{ delta: { content: p } }] })}\n\n` })), { text: "data: [DONE]\n\n" }],
});

const extractor = (content: string, settings: Record<string, unknown> = {}): NodeRecord => ({
  id: "ex", type: "extract-characters-scenes", x: 0, y: 0, width: 400, height: 500, content, prompt: "", nodeName: "提取角色场景_1", settings,
});
const sceneNode = (settings: Record<string, unknown>): NodeRecord => ({
  id: "sd", type: "scene-description", x: 0, y: 0, width: 400, height: 400, content: "", prompt: "", nodeName: "场景描述_1", settings,
});

async function answer(answers: FakeAnswer[]): Promise<void> {
  await scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
}
const settingsOf = (id: string) => store.getState().nodes.find((n) => n.id === id)!.settings;
const deps = (nodeId: string) => ({ store, nodeId, configs, alert: (m: string) => void alerts.push(m), idleMs: 300, tickMs: 20 });

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  configs = new ApiConfigStore();
  configs.updateConfigs([{ id: "chat-a", provider: "Relay", modelName: "gpt-test", type: "Chat", key: "sk-chat", url: `${scope.endpoints.DEFAULT_BASE_URL}/` }]);
  alerts = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await scope.remove();
});

describe("extraction run", () => {
  it.each([
    ["a JSON reply", [{ ...reply(ANALYSIS), delayMs: 120 }]],
    ["a streamed reply", [sse([ANALYSIS.slice(0, 30), ANALYSIS.slice(30)])]],
  ])("lays out the chains from %s, sending the model name, key and first 5000 characters", async (_name, answers) => {
    await answer(answers);
    store.getState().setNodes([extractor("字".repeat(6000))]);
    const seen: number[] = [];
    const stop = store.subscribe((s) => {
      const p = s.nodes.find((n) => n.id === "ex")?.settings.progress;
      if (typeof p === "number" && p !== seen.at(-1)) seen.push(p);
    });
    await runExtraction(deps("ex"));
    stop();
    const s = store.getState();
    expect(s.nodes).toHaveLength(10);
    expect(s.connections).toHaveLength(9);
    expect(settingsOf("ex")).toMatchObject({ isAnalyzing: false, progress: 100, analysisResults: { characters: [{ name: "林风" }, { name: "白雪" }], scenes: [{ name: "山门" }] } });
    expect(seen.at(-1)).toBe(100);
    expect(Math.max(...seen.slice(0, -1))).toBeLessThanOrEqual(90);
    const [request] = await scope.requests();
    expect(request!.headers.authorization).toBe("Bearer sk-chat");
    const body = request!.json as { model: string; stream: boolean; messages: { content: string }[] };
    expect([body.model, body.stream]).toEqual(["gpt-test", false]);
    expect(body.messages[1]!.content.endsWith("字".repeat(5000))).toBe(true);
    expect(body.messages[1]!.content).not.toContain("字".repeat(5001));
    expect(alerts).toEqual([]);
  });

  it("rises by ten up to ninety while the reply is slow", async () => {
    await answer([{ ...reply(ANALYSIS), delayMs: 250 }]);
    store.getState().setNodes([extractor("小说")]);
    const seen = new Set<number>();
    const stop = store.subscribe((s) => void seen.add(Number(s.nodes[0]!.settings.progress)));
    await runExtraction({ ...deps("ex"), tickMs: 10 });
    stop();
    expect([...seen].filter((p) => p < 100)).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
  });

  it.each([
    ["a 500", [{ status: 500, json: { error: "boom" } }], "分析失败: API Error: 500"],
    ["a hang before headers", [{ hang: true }], "分析失败: 响应超时"],
    ["a stall after the first bytes", [{ chunks: [{ text: '{"choices":' }, { text: "[]}", delayMs: 2000 }] }], "分析失败: 响应超时"],
  ])("%s fails, clears the busy mark and keeps the old results", async (_name, answers, message) => {
    await answer(answers as FakeAnswer[]);
    const old = { characters: [{ id: "x", name: "旧", role: "" }], scenes: [] };
    store.getState().setNodes([extractor("小说", { analysisResults: old })]);
    await runExtraction(deps("ex"));
    expect(alerts).toEqual([message]);
    expect(settingsOf("ex")).toMatchObject({ isAnalyzing: false, progress: 0, analysisResults: old });
    expect(store.getState().nodes).toHaveLength(1);
  });

  it("asks nothing without a novel or a key, and an answer without braces adds no nodes", async () => {
    store.getState().setNodes([extractor("")]);
    await runExtraction(deps("ex"));
    configs.updateConfigs([{ id: "chat-a", provider: "Relay", modelName: "", type: "Chat", key: "", url: "" }]);
    store.getState().setNodes([extractor("小说")]);
    await runExtraction(deps("ex"));
    expect(alerts).toEqual(["没有找到小说内容，请先连接小说输入节点", "分析失败: 请先配置 API Key"]);
    expect(await scope.requests()).toEqual([]);
    configs.updateConfigs([{ id: "chat-a", provider: "Relay", modelName: "gpt-test", type: "Chat", key: "sk-chat", url: scope.endpoints.DEFAULT_BASE_URL }]);
    await answer([reply("没有找到任何角色")]);
    await runExtraction(deps("ex"));
    expect(settingsOf("ex").analysisResults).toEqual({ characters: [], scenes: [] });
    expect(store.getState().nodes).toHaveLength(1);
  });
});

describe("scene enhancement", () => {
  it("replaces the prompt with the trimmed answer and sends the system text", async () => {
    await answer([reply("  晨雾中的古老山门，青石台阶  ")]);
    store.getState().setNodes([sceneNode({ description: "山门", chatModel: "chat-a" })]);
    await runSceneEnhancement(deps("sd"));
    expect(settingsOf("sd")).toMatchObject({ prompt: "晨雾中的古老山门，青石台阶", isEnhancing: false });
    const body = (await scope.requests())[0]!.json as { model: string; temperature: number; messages: { role: string; content: string }[] };
    expect([body.model, body.temperature, body.messages[1]!.content]).toEqual(["gpt-test", 0.7, "山门"]);
    expect(body.messages[0]!.content.startsWith("你是一个场景描述增强专家。")).toBe(true);
  });

  it.each([
    ["a 429", [{ status: 429, text: "slow down" }]],
    ["a hang", [{ hang: true }]],
  ])("%s keeps the prompt and clears the busy mark", async (_name, answers) => {
    await answer(answers as FakeAnswer[]);
    store.getState().setNodes([sceneNode({ prompt: "山门" })]);
    await runSceneEnhancement(deps("sd"));
    expect(alerts).toEqual(["增强场景描述失败，请重试"]);
    expect(settingsOf("sd")).toMatchObject({ prompt: "山门", isEnhancing: false });
  });

  it.each([
    ["an empty prompt", {}, "请先输入提示词"],
    ["an unknown model", { prompt: "x", chatModel: "gone" }, "未找到大模型配置"],
  ])("%s is refused before any request", async (_name, settings, message) => {
    store.getState().setNodes([sceneNode(settings)]);
    await runSceneEnhancement(deps("sd"));
    expect(alerts).toEqual([message]);
    expect(await scope.requests()).toEqual([]);
  });
});
