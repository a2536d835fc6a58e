import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeRequest, type FakeScope } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import { createEditorStore, type EditorStore } from "../editor/store";
import { contentStore, createRef } from "../media/contentStore";
import { fakeScope } from "../test-fakes";
import { REQUEST_FAMILIES, type RequestFamily } from "./buildGenerationRequest";
import type { GenerationRequestInput, GenerationHookInput } from "./runTypes";
import { NO_API_KEY, NOTHING_TO_GENERATE, QWEN_NEEDS_REFERENCE, useGeneration } from "./useGeneration";

// Previews store remote results; the stand-in canvas keeps jsdom from waiting on image loads.
vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);

let scope: FakeScope;
let store: EditorStore;
let refs: string[];
let ids: number;
const extraFamilies: RequestFamily[] = [];

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  await fakeScope.clearRequests();
  store = createEditorStore({ storage: null });
  refs = [];
  ids = 0;
  vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  for (const family of extraFamilies.splice(0)) REQUEST_FAMILIES.splice(REQUEST_FAMILIES.indexOf(family), 1);
  await scope.remove();
});

/** A family of the test's own at the front of the table. */
function testFamily(build: (input: GenerationRequestInput) => ReturnType<RequestFamily["build"]>, model = "test-"): GenerationRequestInput[] {
  const seen: GenerationRequestInput[] = [];
  const family: RequestFamily = { name: "test", takes: (i) => i.currentModel.startsWith(model), build: (i) => (seen.push(i), build(i)) };
  REQUEST_FAMILIES.unshift(family);
  extraFamilies.push(family);
  return seen;
}

const relay = () => scope.endpoints.DEFAULT_BASE_URL;
const entry = (id: string, over: Partial<ModelConfig> = {}): ModelConfig => ({ id, provider: `P-${id}`, modelName: id, type: "Image", key: "sk-own", url: relay(), ...over });
const genNode = (settings: Record<string, unknown>, prompt = "a cat", type = "gen-image"): NodeRecord => ({
  id: "gen", type, x: 0, y: 0, width: 300, height: 300, content: "", prompt, nodeName: "Gen 1", settings,
});
const previewNode = (id: string): NodeRecord => ({ id, type: "preview", x: 400, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: id, settings: {} });

function mount(nodes: NodeRecord[], connections: ConnectionRecord[], configs: ModelConfig[], globalApiKey = "", extra: Partial<GenerationHookInput> = {}) {
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  const s = () => store.getState();
  const { result } = renderHook(() => useGeneration({
    apiConfigs: configs, globalApiKey, connections: s().connections, nodes: s().nodes, nodesMap: new Map(s().nodes.map((n) => [n.id, n])),
    updateNode: s().updateNode, updateNodeSettings: s().updateNodeSettings, setHistory: s().setHistory,
    getConnectedInputImages: () => refs, getConnectedImageForInput: () => null, generateId: () => `run-${++ids}`,
    getLatest: () => ({ nodes: s().nodes, connections: s().connections }), ...extra,
  }));
  return result.current;
}
const node = (id: string) => store.getState().nodes.find((n) => n.id === id);
const history = () => store.getState().history;
const answer = (path: string, json: unknown, status = 200, target = scope) =>
  target.script({ family: "relay", method: "POST", path, answers: [{ status, json }] });
const mediaReply = (url = "https://media.example/cat.png") => ({ data: [{ url }] });
const posts = async (target = scope): Promise<FakeRequest[]> => (await target.requests()).filter((r) => r.method === "POST");

describe("generate: a single run", () => {
  it("sends the GPT image text request with Bearer and writes the data-list result into item, node and preview", async () => {
    await answer("/v1/images/generations", mediaReply());
    const engine = mount([genNode({ model: "gpt-image", ratio: "16:9" }), previewNode("p1")], [{ id: "c1", from: "gen", to: "p1" }], [entry("gpt-image")]);
    await act(() => engine.generate(genNode({ model: "gpt-image", ratio: "16:9" })));
    const [sent] = await posts();
    expect(sent?.query).toEqual({ async: "true" });
    expect(sent?.headers.authorization).toBe("Bearer sk-own");
    expect(sent?.json).toEqual({ model: "gpt-image", prompt: "a cat", n: 1, size: "1792x1024", quality: "standard", response_format: "url" });
    const [item] = history();
    expect(item).toMatchObject({ id: "run-1", status: "completed", progress: 100, url: "https://media.example/cat.png", modelName: "P-gpt-image", prompt: "a cat" });
    expect(item?.apiConfig).toEqual({ modelId: "gpt-image", baseUrl: relay() });
    expect(JSON.stringify(history())).not.toContain("sk-own");
    expect(node("gen")).toMatchObject({ isGenerating: false, content: "https://media.example/cat.png" });
    expect(node("gen")?.settings).toMatchObject({ progress: 100, error: null, isGenerating: false });
    expect(node("p1")).toMatchObject({ content: "https://media.example/cat.png", previewType: "image", nodeName: "Gen 1" });
    expect(node("p1")?.settings.previewSourceModel).toBe("gpt-image");
  });

  it("without a key alerts, sends nothing and writes no item", async () => {
    const engine = mount([genNode({ model: "gpt-image" })], [], [entry("gpt-image", { key: "" })]);
    await act(() => engine.generate(genNode({ model: "gpt-image" })));
    expect(window.alert).toHaveBeenCalledWith(NO_API_KEY);
    expect(await posts()).toEqual([]);
    expect(history()).toEqual([]);
  });

  it.each([["blank", "  "], ["ftp", "ftp://files.example/"]])("falls back to the default relay for a %s URL", async (_name, url) => {
    await answer("/v1/images/generations", mediaReply(), 200, fakeScope);
    const engine = mount([genNode({ model: "gpt-image" })], [], [entry("gpt-image", { url })], "sk-global");
    await act(() => engine.generate(genNode({ model: "gpt-image" })));
    expect((await posts(fakeScope)).map((r) => r.path)).toEqual(["/v1/images/generations"]);
    expect(history()[0]?.apiConfig?.baseUrl).toBe(fakeScope.endpoints.DEFAULT_BASE_URL);
  });

  it.each([
    ["an empty prompt on a character image node", "generate-character-image", { model: "gpt-image" }, "  ", NOTHING_TO_GENERATE, undefined],
    ["qwen-image-edit without a reference", "gen-image", {}, "edit it", QWEN_NEEDS_REFERENCE, "需要参考图片"],
  ])("alerts for %s and sends nothing", async (_name, type, settings, prompt, alert, nodeError) => {
    const engine = mount([genNode(settings, prompt, type)], [], [entry("gpt-image"), entry("qwen-image-edit")]);
    await act(() => engine.generate(genNode(settings, prompt, type)));
    expect(window.alert).toHaveBeenCalledWith(alert);
    expect(await posts()).toEqual([]);
    expect(history()).toEqual([]);
    expect(node("gen")?.errorMsg).toBe(nodeError);
  });

  it("hands the builder cleaned references with content references resolved", async () => {
    const seen = testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/refs`, payload: {}, useMultipart: false }));
    await answer("/refs", mediaReply());
    const stored = createRef(await contentStore.store("data:image/png;base64,AAAA"));
    refs = ["https://r.example/1.png", " ", "undefined", "null", "", stored, "content_ref:missing"];
    const engine = mount([genNode({ model: "test-refs" })], [], [entry("test-refs")]);
    await act(() => engine.generate(genNode({ model: "test-refs" })));
    expect(seen[0]?.refImages).toEqual(["https://r.example/1.png", "data:image/png;base64,AAAA", "content_ref:missing"]);
    expect(seen[0]?.hasReferenceImage).toBe(true);
  });

  it("keeps an edit made during the run when the result is written", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/v1/images/generations", answers: [{ delayMs: 300, json: mediaReply() }] });
    const engine = mount([genNode({ model: "gpt-image" })], [], [entry("gpt-image")]);
    const run = engine.generate(genNode({ model: "gpt-image" }));
    await new Promise((r) => setTimeout(r, 100));
    store.getState().updateNodeSettings("gen", { ratio: "9:16", note: "edited" });
    await act(() => run);
    expect(node("gen")?.settings).toMatchObject({ ratio: "9:16", note: "edited", progress: 100 });
  });

  it.each([
    ["a JSON error", { status: 400, json: { error: "bad prompt" } }, "bad prompt"],
    ["an HTML page", { status: 200, text: "<!DOCTYPE html><p>login</p>" }, "API 返回了 HTML 错误页面"],
    ["other text", { status: 200, text: "not json at all" }, "API 返回了无效的响应格式: not json at all"],
    ["a reply without images", { status: 200, json: { ok: true } }, "未返回图片数据"],
  ])("fails the item and the node on %s and tells the auto-created preview", async (_name, reply, text) => {
    await scope.script({ family: "relay", method: "POST", path: "/v1/images/generations", answers: [reply] });
    const failed: string[] = [];
    const listener = (e: Event) => failed.push((e as CustomEvent<{ previewNodeId: string }>).detail.previewNodeId);
    window.addEventListener("previewGenerateFailed", listener);
    const settings = { model: "gpt-image", _autoCreatedPreviewId: "p9" };
    const engine = mount([genNode(settings)], [], [entry("gpt-image")]);
    await act(() => engine.generate(genNode(settings)));
    window.removeEventListener("previewGenerateFailed", listener);
    expect(history()[0]).toMatchObject({ status: "failed", progress: 0 });
    expect(String(history()[0]?.errorMsg)).toContain(text);
    expect(node("gen")).toMatchObject({ isGenerating: false });
    expect(String(node("gen")?.errorMsg)).toContain(text);
    expect(failed).toEqual(["p9"]);
  });

  it("turns a refused connection into the six-line network text", async () => {
    const engine = mount([genNode({ model: "gpt-image" })], [], [entry("gpt-image", { url: "http://127.0.0.1:9/x" })]);
    await act(() => engine.generate(genNode({ model: "gpt-image" })));
    const lines = String(node("gen")?.errorMsg).split("\n");
    expect(lines).toHaveLength(6);
    expect(lines[0]).toMatch(/^网络请求失败: /);
    expect(lines.slice(1, 4)).toEqual(["模型: gpt-image", "URL: http://127.0.0.1:9/x", "Endpoint: http://127.0.0.1:9/x/v1/images/generations?async=true"]);
  });

  it("ticks an official Gemini run's progress while it waits, and stops when it ends", async () => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/gemini`, payload: {}, useMultipart: false }), "gemini-3-pro-image-official");
    await scope.script({ family: "relay", method: "POST", path: "/gemini", answers: [{ status: 500, delayMs: 2200, json: { error: "busy" } }] });
    const settings = { model: "gemini-3-pro-image-official" };
    const engine = mount([genNode(settings)], [], [entry("gemini-3-pro-image-official")]);
    await act(() => engine.generate(genNode(settings)));
    expect(history()[0]).toMatchObject({ status: "failed", progress: 0, errorMsg: "busy" });
    expect(node("gen")?.settings.progress).toBe(10);
    await new Promise((r) => setTimeout(r, 2000));
    expect(history()[0]?.progress).toBe(0);
    expect(node("gen")?.settings.progress).toBe(10);
  }, 10_000);

  it.each([
    ["refuses", () => Promise.resolve(null)],
    ["throws", () => Promise.reject(new Error("upload failed"))],
  ])("leaves no item generating when the builder %s", async (_name, build) => {
    testFamily(build);
    const settings = { model: "test-refuse", batchSize: 3 };
    const engine = mount([genNode(settings)], [], [entry("test-refuse")]);
    await act(() => engine.generate(genNode(settings)));
    expect(history()).toHaveLength(3);
    expect(history().every((item) => item.status === "failed")).toBe(true);
    expect(await posts()).toEqual([]);
  });

  it("takes a Kling O1 task id found under data.data and leaves the item to the refresh", async () => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/kling/v1/videos/omni-video`, payload: { prompt: i.prompt }, useMultipart: false }), "kling-o1");
    await answer("/kling/v1/videos/omni-video", { code: 0, data: { data: { task_id: "k-77" } } });
    const engine = mount([genNode({ model: "kling-o1" }, "a cat", "gen-video")], [], [entry("kling-o1")]);
    await act(() => engine.generate(genNode({ model: "kling-o1" }, "a cat", "gen-video")));
    expect(history()[0]).toMatchObject({ status: "generating", progress: 0, remoteTaskId: "k-77", type: "video" });
    expect(node("gen")?.isGenerating).toBe(true);
  });
});

describe("generate: Seedance 2.0 retries", () => {
  const content = [{ type: "text", text: "go" }, { type: "image_url", image_url: { url: "asset://a1" } }];
  const settings = { model: "seedance-2.0", seedanceMaterials: [{ type: "image", url: "https://m.example/1.png" }] };
  beforeEach(() => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/seedance/tasks`, payload: { model: "seedance-2.0", content, ratio: "9:16" }, useMultipart: false }), "seedance-2.0");
  });

  it("retries a 400 with the node's materials in place of asset links", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/seedance/tasks", answers: [{ status: 400, json: { error: "asset refused" } }, { json: { id: "sd-1" } }] });
    const engine = mount([genNode(settings, "go", "gen-video")], [], [entry("seedance-2.0")]);
    await act(() => engine.generate(genNode(settings, "go", "gen-video")));
    const sent = await posts();
    expect(sent).toHaveLength(2);
    expect((sent[1]?.json as { content: unknown[] }).content[1]).toEqual({ type: "image_url", image_url: { url: "https://m.example/1.png" } });
    expect(history()[0]).toMatchObject({ status: "generating", remoteTaskId: "sd-1" });
  });

  it("sends the minimal body second and fails with the first error when both retries fail", async () => {
    await scope.script({ family: "relay", method: "POST", path: "/seedance/tasks", answers: [{ status: 400, json: { error: "asset refused" } }] });
    const engine = mount([genNode(settings, "go", "gen-video")], [], [entry("seedance-2.0")]);
    await act(() => engine.generate(genNode(settings, "go", "gen-video")));
    const sent = await posts();
    expect(sent.map((r) => r.json)).toHaveLength(3);
    expect(sent[2]?.json).toEqual({
      model: "seedance-2.0", content: [{ type: "text", text: "go" }, { type: "image_url", image_url: { url: "https://m.example/1.png" }, role: "reference_image" }],
      ratio: "9:16", duration: 5, watermark: false,
    });
    expect(node("gen")?.errorMsg).toBe("asset refused");
  });

  it("fails a 500 at once", async () => {
    await answer("/seedance/tasks", { error: "down" }, 500);
    const engine = mount([genNode(settings, "go", "gen-video")], [], [entry("seedance-2.0")]);
    await act(() => engine.generate(genNode(settings, "go", "gen-video")));
    expect(await posts()).toHaveLength(1);
    expect(node("gen")?.errorMsg).toBe("down");
  });
});

describe("generate: batch runs", () => {
  it("sends one request per copy with n 1 and names the extra items (i/n)", async () => {
    await answer("/v1/images/generations", mediaReply());
    const settings = { model: "gpt-image", batchSize: 4 };
    const engine = mount([genNode(settings)], [], [entry("gpt-image")]);
    await act(() => engine.generate(genNode(settings)));
    const sent = await posts();
    expect(sent).toHaveLength(4);
    expect(sent.every((r) => (r.json as { n: number }).n === 1 && r.headers.authorization === "Bearer sk-own")).toBe(true);
    const byId = Object.fromEntries(history().map((item) => [item.id, item]));
    expect([1, 2, 3, 4].map((k) => byId[`run-${k}`]?.prompt)).toEqual(["a cat", "a cat (2/4)", "a cat (3/4)", "a cat (4/4)"]);
    expect(history().every((item) => item.status === "completed")).toBe(true);
    expect(byId["run-2"]?.startTime).toBeUndefined();
  });

  it.each([
    ["the remembered batchCount on an image node", { batchCount: 3 }, "gen-image", 3],
    ["batchSize on a video node", { batchSize: 4 }, "gen-video", 1],
  ])("counts %s", async (_name, count, type, requests) => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/count`, payload: {}, useMultipart: false }));
    await answer("/count", mediaReply());
    const settings = { model: "test-count", ...count };
    const engine = mount([genNode(settings, "a cat", type)], [], [entry("test-count")]);
    await act(() => engine.generate(genNode(settings, "a cat", type)));
    expect(await posts()).toHaveLength(requests);
  });

  it("spaces z-image copies 4 s apart", async () => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/z`, payload: { prompt: i.prompt }, useMultipart: false }), "z-image-turbo");
    await answer("/z", mediaReply());
    const settings = { model: "z-image-turbo", batchSize: 3 };
    const engine = mount([genNode(settings)], [], [entry("z-image-turbo")]);
    const started = Date.now();
    await act(() => engine.generate(genNode(settings)));
    const offsets = (await posts()).map((r) => r.at - started);
    expect(offsets).toHaveLength(3);
    offsets.forEach((offset, i) => expect(Math.abs(offset - i * 4000)).toBeLessThan(600));
  }, 20_000);

  it.each([
    ["replaces a form's n", true, ["model", "n", "prompt"], "1"],
    ["adds no n to a form without one", false, ["model", "prompt"], undefined],
  ])("%s", async (_name, withN, names, n) => {
    testFamily((i) => {
      const form = new FormData();
      form.append("model", "test-form");
      if (withN) form.append("n", "4");
      form.append("prompt", i.prompt);
      return Promise.resolve({ endpoint: `${i.baseUrl}/form`, payload: form, useMultipart: true });
    });
    await answer("/form", mediaReply());
    const settings = { model: "test-form", batchSize: 2 };
    const engine = mount([genNode(settings)], [], [entry("test-form")]);
    await act(() => engine.generate(genNode(settings)));
    const sent = await posts();
    expect(sent).toHaveLength(2);
    for (const request of sent) {
      expect(request.parts.map((p) => p.name)).toEqual(names);
      expect(request.parts.find((p) => p.name === "n")?.value).toBe(n);
    }
  });

  it.each([
    ["official Gemini on Google's host", "gemini-3-pro-image-official", "GEMINI_API_BASE_URL", { "x-goog-api-key": "sk-own" }, false],
    ["official Wan image", "wan-2.6-image-official", "DEFAULT_BASE_URL", { authorization: "Bearer sk-own", "x-dashscope-async": "enable" }, true],
  ] as const)("gives every copy of %s the single run's headers", async (_name, model, base, headers, hasN) => {
    const family = base === "GEMINI_API_BASE_URL" ? "generativelanguage.googleapis.com" : "relay";
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/images`, payload: { prompt: i.prompt }, useMultipart: false }), model);
    await scope.script({ family, method: "POST", path: "/images", answers: [{ json: mediaReply() }] });
    const settings = { model, batchSize: 3 };
    const engine = mount([genNode(settings)], [], [entry(model, { url: scope.endpoints[base] })]);
    await act(() => engine.generate(genNode(settings)));
    const sent = await posts();
    expect(sent).toHaveLength(3);
    for (const request of sent) {
      expect(request.headers).toMatchObject(headers);
      if (!("authorization" in headers)) expect(request.headers.authorization).toBeUndefined();
      expect("n" in (request.json as object)).toBe(hasN);
    }
  });
});

describe("generateChartBatch", () => {
  const chart: NodeRecord = { id: "chart", type: "storyboard-chart-node", x: 100, y: 50, width: 600, height: 400, content: "", prompt: "", nodeName: "", settings: {} };
  const three = ["https://r.example/1.png", "https://r.example/2.png", "https://r.example/3.png"];
  const request = (over: Record<string, unknown> = {}) => ({
    nodeId: "chart", cells: [{ id: "a", prompt: "hero @2  walks" }, { id: "b", prompt: "wide shot" }, { id: "c", prompt: "  " }], model: "test-chart", ratio: "Auto",
    resolution: "", refImages: three, connections: store.getState().connections, nodes: store.getState().nodes, updateNode: store.getState().updateNode,
    setNodes: store.getState().setNodes, setConnections: store.getState().setConnections, generateId: () => `chart-id-${++ids}`, gridRows: 2, gridCols: 2, targetPreviewId: "",
    ...over,
  });

  it("sends the references a cell names with @N, else all of them, and makes a preview beside the chart", async () => {
    const seen = testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/chart`, payload: { prompt: i.prompt }, useMultipart: false }));
    await answer("/chart", mediaReply());
    const engine = mount([chart], [], [entry("test-chart")]);
    await act(() => engine.generateChartBatch(request()));
    expect(seen.map((i) => [i.prompt, i.refImages, i.ratio, i.resolution])).toEqual([
      ["hero walks", [three[1]], "1:1", "2K"], ["wide shot", three, "1:1", "2K"],
    ]);
    const preview = store.getState().nodes.find((n) => n.type === "preview");
    expect(preview).toMatchObject({ x: 100 + 600 + 80, y: 50 });
    expect(store.getState().connections).toEqual([expect.objectContaining({ from: "chart", to: preview?.id })]);
    expect(history().map((item) => [item.prompt, item.status, item.targetPreviewId])).toEqual([
      ["hero @2  walks", "completed", preview?.id], ["wide shot", "completed", preview?.id],
    ]);
    expect(node("chart")?.isGenerating).toBe(false);
  });

  it.each([
    ["no entry", { model: "absent" }, "请先配置 API Key"],
    ["a Midjourney model", { model: "mj-chart" }, "当前模型 mj-chart 暂不支持分镜图表批量生成，请使用 Nano Banana、即梦、GPT Image 等"],
    ["no filled cell", { cells: [{ id: "a", prompt: " " }] }, "请至少填写一个分镜描述"],
    ["no preview and no way to make one", { setNodes: undefined }, "请连接一个预览节点或将分镜图表连接到预览"],
  ])("throws before any request for %s", async (_name, over, text) => {
    const engine = mount([chart], [], [entry("test-chart"), entry("mj-chart")]);
    await expect(engine.generateChartBatch(request(over) as Parameters<typeof engine.generateChartBatch>[0])).rejects.toThrow(text);
    expect(await posts()).toEqual([]);
  });

  it("throws the last cell error when nothing was collected", async () => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/chart`, payload: {}, useMultipart: false }));
    await answer("/chart", { error: "no" }, 502);
    const engine = mount([chart, previewNode("p1")], [{ id: "c1", from: "chart", to: "p1" }], [entry("test-chart")]);
    await expect(engine.generateChartBatch(request())).rejects.toThrow("宫格 2 请求失败: 502");
    expect(history().every((item) => item.status === "failed")).toBe(true);
  });
});

describe("runExpandImage", () => {
  const composite = () => Promise.resolve({ compositeBlob: new Blob(["png"], { type: "image/png" }), maskBase64: "TUFTSw==", width: 1500, height: 1500 });

  it("sends 原比例 as Auto with the composite and its mask, then polls the task until it has images", async () => {
    const seen = testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/expand`, payload: { ratio: i.ratio, prompt: i.prompt }, useMultipart: false }));
    await answer("/expand", { id: "t1" });
    await scope.script({ family: "relay", method: "GET", path: "/v1/images/tasks/t1", answers: [{ json: { status: "running" } }, { json: { status: "SUCCESS", data: [{ url: "https://m.example/wide.png" }] } }] });
    const engine = mount([], [], [], "", { buildExpandComposite: composite, pause: () => Promise.resolve() });
    const urls = await engine.runExpandImage("https://m.example/cat.png", "原比例", "", entry("test-expand"));
    expect(urls).toEqual(["https://m.example/wide.png"]);
    expect(seen[0]).toMatchObject({ ratio: "Auto", prompt: "基于原图自然扩展画面，保持风格一致", expandMode: true, hasReferenceImage: true });
    expect(seen[0]?.refImages[0]).toMatch(/^blob:/);
    expect(seen[0]?.markerMasks).toEqual([expect.objectContaining({ mask: "TUFTSw==", width: 1500, height: 1500 })]);
    expect((await posts())[0]?.json).toEqual({ ratio: "Auto", prompt: "基于原图自然扩展画面，保持风格一致" });
  });

  it("gives up after the 200th poll of a task that completes without images", async () => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/expand`, payload: {}, useMultipart: false }));
    await answer("/expand", { data: { id: "t2" } });
    await scope.script({ family: "relay", method: "GET", path: "/v1/images/tasks/t2", answers: [{ json: { status: "completed" } }] });
    const waits: number[] = [];
    const engine = mount([], [], [], "", { buildExpandComposite: composite, pause: (ms) => (waits.push(ms), Promise.resolve()) });
    await expect(engine.runExpandImage("https://m.example/cat.png", "16:9", "wider", entry("test-expand"))).rejects.toThrow("扩图轮询超时");
    expect((await scope.requests()).filter((r) => r.method === "GET")).toHaveLength(200);
    expect(waits).toEqual([...Array(20).fill(800), ...Array(30).fill(1500), ...Array(150).fill(3000)]);
  }, 30_000);

  it.each([
    ["a failed task", { status: "FAILED", error: "nsfw" }, "nsfw"],
  ])("throws for %s", async (_name, reply, text) => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/expand`, payload: {}, useMultipart: false }));
    await answer("/expand", { task_id: "t3" });
    await scope.script({ family: "relay", method: "GET", path: "/v1/images/tasks/t3", answers: [{ json: reply }] });
    const engine = mount([], [], [], "", { buildExpandComposite: composite, pause: () => Promise.resolve() });
    await expect(engine.runExpandImage("https://m.example/cat.png", "1:1", "", entry("test-expand"))).rejects.toThrow(text);
  });

  it("throws the request failure with its status and text", async () => {
    testFamily((i) => Promise.resolve({ endpoint: `${i.baseUrl}/expand`, payload: {}, useMultipart: false }));
    await scope.script({ family: "relay", method: "POST", path: "/expand", answers: [{ status: 429, text: "slow down" }] });
    const engine = mount([], [], [], "", { buildExpandComposite: composite });
    await expect(engine.runExpandImage("https://m.example/cat.png", "1:1", "", entry("test-expand"))).rejects.toThrow("扩图请求失败: 429 slow down");
  });
});
