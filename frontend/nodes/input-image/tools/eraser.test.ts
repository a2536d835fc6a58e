import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer, FakeRequest } from "../../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../../common/modelConfig";
import type { NodeRecord } from "../../../common/records";
import { sleep } from "../../../common/sleep";
import type { HistoryItem } from "../../../editor/types";
import { fakeScope } from "../../../test-fakes";
import { buildEraserPrompt, defaultEraserModel, offeredEraserModels, runEraserEdit, type EraserRequest } from "./eraser";
import { runEraser, type EraserDocument } from "./eraserRun";

const RELAY = fakeScope.endpoints.DEFAULT_BASE_URL;
const MEDIA = `${new URL(RELAY).origin}/media/image.png`;
const KEY = "sk-eraser-secret";

const model = (id: string, extra: Partial<ModelConfig> = {}): ModelConfig => ({ id, provider: "", modelName: "", type: "Image", key: KEY, url: `${RELAY}/`, ...extra });
const request = (extra: Partial<EraserRequest> = {}): EraserRequest => ({
  content: "data:image/png;base64,AAAA", modelId: "nano-banana-2", resolution: "Auto", apiConfigs: [model("nano-banana-2")], globalApiKey: "", ...extra,
});
const composite = () => new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" });
const script = (path: string, answers: FakeAnswer[]) => fakeScope.script({ family: "relay", path, answers });
const running: FakeAnswer = { json: { status: "running" } };
const measure = async () => ({ width: 640, height: 480 });

let waits: number[];
const pause = (ms: number) => {
  waits.push(ms);
  return sleep(ms);
};

/** Plays the fake clock only while the request waits between polls; sockets answer in real time. */
async function settle<T>(work: Promise<T>): Promise<{ value?: T; error?: string }> {
  let out: { value?: T; error?: string } | null = null;
  work.then((value) => (out = { value }), (e: unknown) => (out = { error: e instanceof Error ? e.message : String(e) }));
  const giveUp = performance.now() + 20_000;
  while (!out && performance.now() < giveUp) {
    if (vi.isFakeTimers() && vi.getTimerCount() > 0) await vi.advanceTimersToNextTimerAsync();
    else await new Promise<void>((r) => setImmediate(r));
  }
  if (!out) throw new Error("the run did not end");
  return out;
}

const edits = (asked: FakeRequest[]) => asked.filter((q) => q.path === "/v1/images/edits");
const polls = (asked: FakeRequest[]) => asked.filter((q) => q.path.startsWith("/v1/images/tasks/"));

beforeEach(async () => {
  await fakeScope.clearRequests();
  waits = [];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("eraser prompt and models", () => {
  it.each([
    [["红色", "蓝色"], "基于原图帮我去除图中红色、蓝色等颜色标记区域，然后自然补缺这些标记区域，让整体风格保持一致，只去除涂抹区域就行，其他地方不用修改"],
    [["黄色"], "基于原图帮我去除黄色区域，然后自然补缺黄色区域，让整体风格保持一致，只去除涂抹区域就行，其他地方不用修改"],
    [["", " "], "基于原图帮我去除红色区域，然后自然补缺红色区域，让整体风格保持一致，只去除涂抹区域就行，其他地方不用修改"],
  ])("%j", (names, prompt) => expect(buildEraserPrompt(names)).toBe(prompt));

  it("offers only image entries of the five ids, in the eraser's order, preferring Nano Banana Pro", () => {
    const configs = [model("gpt-image"), model("nano-banana-2", { type: "Chat" }), model("flux"), model("nano-banana")];
    const offered = offeredEraserModels(configs);
    expect(offered.map((c) => c.id)).toEqual(["nano-banana", "gpt-image"]);
    expect(defaultEraserModel(offered)).toBe("nano-banana");
    expect(defaultEraserModel(offeredEraserModels([...configs, model("nano-banana-2")]))).toBe("nano-banana-2");
    expect(defaultEraserModel([])).toBe("");
  });
});

describe("runEraserEdit against the fake relay", () => {
  it("submits the form, polls running twice, and answers the completed URL with its size", async () => {
    const id = "task/7 a";
    await script("/v1/images/edits", [{ json: { data: { id } } }]);
    await script(`/v1/images/tasks/${encodeURIComponent(id)}`, [running, running, { json: { status: "SUCCESS", data: { data: [{ url: MEDIA }] } } }]);
    const out = await settle(runEraserEdit(composite(), ["红色", "蓝色"], request(), { pause, measure }));
    expect(out).toEqual({ value: { url: MEDIA, width: 640, height: 480 } });
    expect(waits).toEqual([800, 800]);
    const asked = await fakeScope.requests();
    const [edit] = edits(asked);
    expect(edit?.query).toEqual({ async: "true" });
    expect(edit?.parts.map((p) => [p.name, p.value ?? p.filename])).toEqual([
      ["model", "nano-banana-2"], ["prompt", buildEraserPrompt(["红色", "蓝色"])], ["n", "1"], ["response_format", "url"], ["aspect_ratio", "Auto"], ["image", "composite.png"],
    ]);
    expect(polls(asked)).toHaveLength(3);
    expect(asked.every((q) => q.headers.authorization === `Bearer ${KEY}`)).toBe(true);
  });

  it("sends image_size for a chosen resolution and keeps polling past a completed reply without a URL", async () => {
    await script("/v1/images/edits", [{ json: { task_id: "t2" } }]);
    await script("/v1/images/tasks/t2", [{ json: { status: "completed" } }, { json: { status: "DONE", url: MEDIA } }]);
    const out = await settle(runEraserEdit(composite(), [], request({ resolution: "2K" }), { pause, measure }));
    expect(out.value?.url).toBe(MEDIA);
    const [edit] = edits(await fakeScope.requests());
    expect(edit?.parts.find((p) => p.name === "image_size")?.value).toBe("2K");
    expect(edit?.parts.map((p) => p.name).indexOf("image_size")).toBe(5);
  });

  it("answers a reply that carries the picture at once, without polling", async () => {
    await script("/v1/images/edits", [{ json: { data: [{ url: MEDIA }] } }]);
    expect(await settle(runEraserEdit(composite(), ["红色"], request(), { pause, measure }))).toEqual({ value: { url: MEDIA, width: 640, height: 480 } });
    expect(polls(await fakeScope.requests())).toHaveLength(0);
  });

  it.each<[string, FakeAnswer[], FakeAnswer[], string]>([
    ["a failed status with its reason", [{ json: { id: "t3" } }], [running, { json: { status: "FAILED", fail_reason: "内容不合规" } }], "内容不合规"],
    ["a failed status without a reason", [{ json: { id: "t3" } }], [{ json: { status: "error" } }], "擦除任务失败"],
    ["a reply with neither task id nor picture", [{ json: { ok: true } }], [], "未获取到擦除结果"],
    ["a refused submission", [{ status: 401, text: "bad key" }], [], "API 请求失败: 401 - bad key"],
  ])("fails on %s", async (_name, submit, polled, message) => {
    await script("/v1/images/edits", submit);
    if (polled.length) await script("/v1/images/tasks/t3", polled);
    const out = await settle(runEraserEdit(composite(), ["红色"], request(), { pause, measure }));
    expect(out.error).toBe(message);
    expect(out.error).not.toContain(KEY);
  });

  it("stops polling after 200 polls with the time-out text, backing off 0.8 s, 1.5 s, 3 s", async () => {
    await script("/v1/images/edits", [{ json: { id: "t4" } }]);
    await script("/v1/images/tasks/t4", [running]);
    const out = await settle(runEraserEdit(composite(), ["红色"], request(), { pause, measure }));
    expect(out.error).toBe("擦除轮询超时");
    expect(waits).toHaveLength(199);
    expect([waits[0], waits[19], waits[20], waits[49], waits[50], waits[198]]).toEqual([800, 800, 1500, 1500, 3000, 3000]);
  }, 60_000);

  it.each<[string, Partial<EraserRequest>, string]>([
    ["no picture", { content: "" }, "没有图片内容"],
    ["a model that is no image model", { apiConfigs: [model("nano-banana-2", { type: "Chat" })] }, "未找到可用的图片模型配置"],
    ["no key anywhere", { apiConfigs: [model("nano-banana-2", { key: "" })] }, "请先配置 API Key"],
    ["a model without URL (no relay fall-back)", { apiConfigs: [model("nano-banana-2", { url: "" })], globalApiKey: "sk-global" }, "未配置模型 API 地址"],
  ])("refuses %s before any request", async (_name, extra, message) => {
    expect((await settle(runEraserEdit(composite(), ["红色"], request(extra), { pause, measure }))).error).toBe(message);
    expect(await fakeScope.requests()).toHaveLength(0);
  });
});

describe("an eraser run on the canvas", () => {
  function doc() {
    let nodes: NodeRecord[] = [{ id: "src", type: "input-image", x: 10, y: 20, width: 260, height: 200, content: "data:image/png;base64,AAAA", prompt: "", nodeName: "图", settings: {} }];
    let connections: { id: string; from: string; to: string }[] = [];
    let history: HistoryItem[] = [];
    let n = 0;
    const d: EraserDocument = {
      getNodes: () => nodes,
      setNodes: (u) => void (nodes = u(nodes)),
      setConnections: (u) => void (connections = u(connections as never) as never),
      generateId: () => `id${++n}`,
      setHistory: (u) => void (history = typeof u === "function" ? u(history) : u),
    };
    return { d, nodes: () => nodes, connections: () => connections, history: () => history };
  }
  const input = (extra: Partial<EraserRequest> = {}) => ({
    sourceId: "src", composite: composite(), markColorNamesZh: ["红色"], modelName: "Nano Banana Pro", ...request(extra),
  });

  it("a failure leaves an empty preview node connected to the unchanged source", async () => {
    const t = doc();
    const before = t.nodes()[0];
    const failure = await settle(runEraser(t.d, input({ apiConfigs: [] }), { pause, measure }));
    expect(failure.value).toBe("未找到可用的图片模型配置");
    const preview = t.nodes()[1]!;
    expect(preview).toMatchObject({ type: "preview", nodeName: "智能擦除", content: "", x: 350, y: 20 });
    expect(preview).not.toHaveProperty("_expandPending");
    expect(t.nodes()[0]).toBe(before);
    expect(t.connections()).toEqual([{ id: "id2", from: "src", to: preview.id }]);
    expect(t.history()).toEqual([]);
  });

  it("a success fills the preview, clamps its box and heads the history without the key", async () => {
    // No polls here: real time lets the content store open its database as it would.
    vi.useRealTimers();
    await script("/v1/images/edits", [{ json: { data: [{ url: MEDIA }] } }]);
    const t = doc();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect((await settle(runEraser(t.d, input(), { pause, measure: async () => ({ width: 1200, height: 90 }) }))).value).toBeNull();
    const preview = t.nodes()[1]!;
    expect(preview).toMatchObject({ previewType: "image", width: 400, height: 150, settings: { eraserModelId: "nano-banana-2", eraserModelName: "Nano Banana Pro", eraserResolution: "Auto" } });
    expect(preview.content).toMatch(/^content_ref:/);
    expect(preview).not.toHaveProperty("_expandPending");
    expect(t.history()[0]).toMatchObject({ type: "image", url: MEDIA, prompt: "智能擦除", status: "completed", progress: 100, modelName: "Nano Banana Pro" });
    expect(JSON.stringify(t.history())).not.toContain(KEY);
  });

  it("without the canvas setters nothing is created", async () => {
    const t = doc();
    expect(await runEraser({ ...t.d, generateId: undefined }, input())).toBe("无法创建预览节点，请刷新画布后重试");
    expect(t.nodes()).toHaveLength(1);
  });
});
