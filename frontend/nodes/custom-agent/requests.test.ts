import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { ApiConfigStore } from "../../generation/apiConfigStore";
import { fakeScope } from "../../test-fakes";
import { agentRuns, cancelAgentRun, watchAgentTriggers } from "./agentRuns";
import { continueAgent, rewriteAgent, runAgent, type AgentRequestDeps } from "./requests";

let scope: FakeScope;
let store: EditorStore;
let configs: ApiConfigStore;
let alerts: string[];

type Body = { model: string; stream?: boolean; max_tokens: number; temperature: number; messages: { role: string; content: unknown }[] };

const agent = (settings: Record<string, unknown>): NodeRecord => ({
  id: "a", type: "custom-agent", x: 0, y: 0, width: 500, height: 800, content: "", prompt: "", nodeName: "a", settings: { modelStage1: "chat-a", modelStage2: "chat-a", ...settings },
});
const textNode = (id: string, text: string): NodeRecord => ({ id, type: "text-node", x: 0, y: 0, width: 300, height: 200, content: "", prompt: text, nodeName: id, settings: { text } });
const image = (id: string, url: string): NodeRecord => ({ id, type: "input-image", x: 0, y: 0, width: 300, height: 200, content: url, prompt: "", nodeName: id, settings: {} });
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}-${to}`, from, to, ...(inputType ? { inputType } : {}) });

const answer = (answers: FakeAnswer[]) => scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const deltas = (pieces: string[]) => pieces.map((p) => ({ choices: [{ delta: { content: p } }] }));
const settingsOf = (id: string) => store.getState().nodes.find((n) => n.id === id)!.settings;
const deps = (): AgentRequestDeps => ({ store, nodeId: "a", configs, alert: (m) => void alerts.push(m) });
const sent = async (): Promise<Body[]> => (await scope.requests()).map((r) => r.json as Body);

function useModel(modelName: string, url = `${scope.endpoints.DEFAULT_BASE_URL}/`) {
  configs.updateConfigs([{ id: "chat-a", provider: "Relay", modelName, type: "Chat", key: "sk-agent", url }]);
}

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  configs = new ApiConfigStore();
  useModel("gpt-test");
  alerts = [];
  agentRuns.setState({ runs: {} });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await scope.remove();
});

describe("run", () => {
  it("streams bare JSON lines without a final line break into the output and the empty text node behind it", async () => {
    await answer([{ sse: { events: deltas(["第一", "段", "回答"]), bare: true, done: false, finalNewline: false, delayMs: 80 } }]);
    store.getState().setNodes([agent({ systemPrompt: "你是编剧" }), textNode("m1", "甲"), textNode("m2", "乙"), textNode("out", ""), textNode("typed", "手写")]);
    store.getState().setConnections([link("m1", "a", "agent_meta_prompt"), link("m2", "a", "agent_meta_prompt"), link("a", "out"), link("a", "typed")]);
    const shown: string[] = [];
    const stop = agentRuns.subscribe((s) => {
      const t = s.runs.a?.streamed;
      if (t && t !== shown.at(-1)) shown.push(t);
    });
    const running: unknown[] = [];
    const stopStore = store.subscribe((s) => running.push(s.nodes[0]!.settings._agentRunning));
    await runAgent(deps());
    stop();
    stopStore();
    expect(alerts).toEqual([]);
    // Shown as it arrives (at most once a frame), the whole answer last.
    expect(shown.length).toBeGreaterThan(1);
    expect(shown.at(-1)).toBe("第一段回答");
    expect("第一段回答".startsWith(shown[0]!)).toBe(true);
    expect(running[0]).toBe(true);
    expect(settingsOf("a")).toMatchObject({ outputContent: "第一段回答", _agentRunning: false, modelStage1: "chat-a" });
    expect(settingsOf("out").text).toBe("第一段回答");
    expect(settingsOf("typed").text).toBe("手写");
    const [request] = await scope.requests();
    expect(request!.headers.authorization).toBe("Bearer sk-agent");
    expect(request!.json).toEqual({
      model: "gpt-test", max_tokens: 16000, temperature: 0.7, stream: true,
      messages: [{ role: "system", content: "你是编剧\n\n甲\n\n乙" }, { role: "user", content: "" }],
    });
  });

  it("gives a gpt-5 model one user message, cuts a 60,000-character request, and notes the media", async () => {
    useModel("gpt-5-mini");
    await answer([{ sse: { events: deltas(["ok"]) } }]);
    const long = `${"头".repeat(35_000)}${"腰".repeat(15_000)}${"尾".repeat(10_000)}`;
    store.getState().setNodes([agent({ userPrompt: long })]);
    await runAgent(deps());
    const [body] = await sent();
    expect(body!.messages).toHaveLength(1);
    const text = body!.messages[0]!.content as string;
    expect(text.startsWith("[指令要求]\n\n\n[用户输入]\n头")).toBe(true);
    expect(text).toContain(`${"头".repeat(35_000)}\n\n...[内容过长，已省略中间 15000 个字符]...\n\n${"尾".repeat(10_000)}`);
    expect(text.includes("腰")).toBe(false);
  });

  it.each([
    [6, "low"],
    [4, "high"],
  ])("sends %i connected images with detail %s, and the media note before the request", async (count, detail) => {
    await answer([{ sse: { events: deltas(["ok"]) } }]);
    const images = Array.from({ length: count }, (_, i) => image(`i${i}`, `https://pics.example/${i}.png`));
    store.getState().setNodes([agent({ userPrompt: "描述" }), ...images]);
    store.getState().setConnections(images.map((n) => link(n.id, "a")));
    await runAgent(deps());
    const [body] = await sent();
    const parts = body!.messages[1]!.content as { type: string; image_url?: { url: string; detail: string }; text?: string }[];
    expect(parts.slice(0, count).map((p) => p.image_url)).toEqual(images.map((n) => ({ url: n.content, detail })));
    expect(parts.slice(count)).toEqual([{ type: "text", text: `[参考媒体已提供: ${count} 张图片]\n\n描述` }]);
  });

  it.each([
    [{ status: 413, text: "too big" }, /^生成失败: 请求内容过大 \(0\.00MB\)，已超过服务器限制。\n\n建议：\n1\. 减少连接的图片数量（当前 0 张，建议减少至 1-2 张）\n2\. 缩短元提示词或用户需求\n3\. 检查网络连接是否正常$/],
    [{ status: 429 }, /^生成失败: API 请求频率过高，请稍后重试$/],
    [{ status: 500, text: "x".repeat(300) }, new RegExp(`^生成失败: API 请求失败: 500 - ${"x".repeat(200)}$`)],
    [{ sse: { events: [] } }, /^生成失败: AI 未返回有效内容$/],
  ])("a failed answer %j alerts its text and keeps the old output", async (reply, expected) => {
    await answer([reply as FakeAnswer]);
    store.getState().setNodes([agent({ userPrompt: "写", outputContent: "旧的" }), textNode("out", "旧的")]);
    store.getState().setConnections([link("a", "out")]);
    await runAgent(deps());
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toMatch(expected);
    expect(settingsOf("a")).toMatchObject({ outputContent: "旧的", _agentRunning: false });
    expect(settingsOf("out").text).toBe("旧的");
  });

  it("a cancelled run ends silently, keeps the old output and leaves the streamed text shown", async () => {
    await answer([{ sse: { events: deltas(["半截", "不会到"]), hangAfterFirst: true } }]);
    store.getState().setNodes([agent({ userPrompt: "写", outputContent: "旧的" })]);
    const done = runAgent(deps());
    await vi.waitFor(() => expect(agentRuns.getState().runs.a?.streamed).toBe("半截"));
    cancelAgentRun("a");
    await done;
    expect(alerts).toEqual([]);
    expect(settingsOf("a")).toMatchObject({ outputContent: "旧的", _agentRunning: false });
    expect(agentRuns.getState().runs.a).toEqual({ kind: "run", streamed: "半截", busy: false });
  });

  it("stops before sending when there is nothing to say or no key", async () => {
    store.getState().setNodes([agent({})]);
    await runAgent(deps());
    configs.updateConfigs([{ id: "chat-a", provider: "Relay", modelName: "m", type: "Chat", key: "", url: "" }]);
    store.getState().updateNodeSettings("a", { userPrompt: "写" });
    await runAgent(deps());
    expect(alerts).toEqual(["请至少输入元提示词或用户需求，或连接上游文字节点/Agent节点", "请先配置 API Key"]);
    expect(await scope.requests()).toEqual([]);
  });

  it("an unreachable address alerts the network text with the suggestions", async () => {
    useModel("gpt-test", "http://127.0.0.1:9");
    store.getState().setNodes([agent({ userPrompt: "写" })]);
    await runAgent(deps());
    expect(alerts[0]).toMatch(/^生成失败: 网络连接失败（请求内容可能过大）。\n\n建议：\n1\. /);
  });
});

describe("continue and rewrite", () => {
  it("continue appends the streamed answer without a separator and pushes it", async () => {
    await answer([{ sse: { events: deltas(["d", "ef"]) } }]);
    store.getState().setNodes([agent({ userPrompt: "需求", outputContent: "abc" }), textNode("out", "abc")]);
    store.getState().setConnections([link("a", "out")]);
    await continueAgent(deps());
    expect(alerts).toEqual([]);
    expect(settingsOf("a").outputContent).toBe("abcdef");
    expect(settingsOf("out").text).toBe("abcdef");
    const [body] = await sent();
    expect(body!.stream).toBe(true);
    expect(body!.messages[0]!.content).toContain("\n\n---\n\n【续写指令】");
    expect(body!.messages[1]!.content).toBe("[用户需求]\n需求\n\n[当前已生成内容（请从此处继续完成）]\n\nabc");
  });

  it("continue counts only \"data: \" lines", async () => {
    await answer([{ sse: { events: deltas(["def"]), bare: true } }]);
    store.getState().setNodes([agent({ outputContent: "abc" })]);
    await continueAgent(deps());
    expect(alerts).toEqual(["继续生成失败: AI 未返回有效内容"]);
    expect(settingsOf("a").outputContent).toBe("abc");
  });

  it("rewrite replaces the output from one JSON reply, unstreamed, and pushes nothing", async () => {
    await answer([{ json: { choices: [{ message: { content: "改写后" } }] } }]);
    store.getState().setNodes([agent({ outputContent: "原文" }), textNode("out", "原文")]);
    store.getState().setConnections([link("a", "out")]);
    await rewriteAgent(deps());
    expect(settingsOf("a").outputContent).toBe("改写后");
    expect(settingsOf("out").text).toBe("原文");
    const [body] = await sent();
    expect(body!.stream).toBeUndefined();
    expect(body!.messages[1]!.content).toBe("请改写以下内容，保持相同意思但换一种表达方式：\n\n原文");
  });

  it.each([
    [continueAgent, "请先生成内容后再续写"],
    [rewriteAgent, "请先生成内容"],
  ])("%o on an empty output alerts %s", async (request, text) => {
    store.getState().setNodes([agent({ outputContent: "  " })]);
    await request(deps());
    expect(alerts).toEqual([text]);
  });
});

describe("group-run triggers", () => {
  it("runs on a new value only, and takes one arriving mid-run up when the run ends", async () => {
    await answer([{ sse: { events: deltas(["一"]), delayMs: 150 } }, { sse: { events: deltas(["二"]) } }]);
    store.getState().setNodes([agent({ userPrompt: "写", _executeTrigger: 1 })]);
    const runs: string[] = [];
    const stop = watchAgentTriggers(store, (id) => {
      runs.push(id);
      void runAgent({ ...deps(), nodeId: id });
    }, 0);
    store.getState().updateNodeSettings("a", { userPrompt: "再写" });
    expect(runs).toEqual([]);
    store.getState().updateNodeSettings("a", { _executeTrigger: 2 });
    await vi.waitFor(() => expect(agentRuns.getState().runs.a?.busy).toBe(true));
    store.getState().updateNodeSettings("a", { _executeTrigger: 3 });
    await vi.waitFor(() => expect(settingsOf("a").outputContent).toBe("二"));
    expect(runs).toEqual(["a", "a"]);
    // A node added with a trigger already set is only remembered; a left-over running mark is cleared.
    store.getState().setNodes((n) => [...n, { ...agent({ userPrompt: "x", _executeTrigger: 9, _agentRunning: true }), id: "b" }]);
    await new Promise((r) => setTimeout(r, 30));
    expect(runs).toEqual(["a", "a"]);
    expect(settingsOf("b")._agentRunning).toBe(false);
    stop();
  });
});
