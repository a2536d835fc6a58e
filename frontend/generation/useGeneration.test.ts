import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeRequest, type FakeScope } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import { createEditorStore, type EditorStore } from "../editor/store";
import { fakeScope } from "../test-fakes";
import { REQUEST_FAMILIES, type RequestFamily } from "./buildGenerationRequest";
import type { AssembledPrompt } from "./promptAssembly";
import type { BuildRequestInput } from "./runTypes";
import { NO_API_KEY, useGeneration } from "./useGeneration";

// Assembly has its own tests; here the prompt is the node's own text.
vi.mock("./promptAssembly", () => ({
  assemblePrompt: ({ node }: { node: NodeRecord }): Promise<AssembledPrompt> => Promise.resolve({
    prompt: node.prompt, angleActive: false, angleMetadata: null, storyboardJsonData: null, markerMasks: [],
    hasMarkers: false, hasTextEdits: false, hasLighting: false, hasAgentOutput: false,
  }),
}));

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
function testFamily(build: (input: BuildRequestInput) => ReturnType<RequestFamily["build"]>, model = "test-"): BuildRequestInput[] {
  const seen: BuildRequestInput[] = [];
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

function mount(nodes: NodeRecord[], connections: ConnectionRecord[], configs: ModelConfig[], globalApiKey = "") {
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  const s = () => store.getState();
  const { result } = renderHook(() => useGeneration({
    apiConfigs: configs, globalApiKey, connections: s().connections, nodes: s().nodes, nodesMap: new Map(s().nodes.map((n) => [n.id, n])),
    updateNode: s().updateNode, updateNodeSettings: s().updateNodeSettings, setHistory: s().setHistory,
    getConnectedInputImages: () => refs, getConnectedImageForInput: () => null, generateId: () => `run-${++ids}`,
    getLatest: () => ({ nodes: s().nodes, connections: s().connections }),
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

  it("leaves no item generating when the builder refuses", async () => {
    testFamily(() => Promise.resolve(null));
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
