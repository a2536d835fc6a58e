import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { runningHubTaskScripts, type FakeRequest } from "../../../e2e/fakes/providers.mjs";
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { until } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";
import { freshRhStore } from "../shared/rhTestSupport";
import { writeRhSecret } from "../shared/rhSecrets";
import type { RhPhase } from "../shared/rhRuns";
import { buildAppNodeInfoList, fetchRhApp, runRhApp, type AppInputs } from "./appRun";

const KEY = "rh-app-key";
const TEMPLATE = [
  { nodeId: "1", fieldName: "prompt", fieldType: "STRING", fieldValue: "old", description: "提示词" },
  { nodeId: "2", fieldName: "style", fieldType: "STRING", fieldValue: "watercolor", description: "Style" },
  { nodeId: "3", fieldName: "api_key", fieldType: "STRING", fieldValue: "", description: "Key" },
  { nodeId: "4", fieldName: "resolution", fieldType: "LIST", fieldValue: "", fieldData: "1k,2k", description: "" },
];

let store: EditorStore;
let ids = 0;
beforeEach(async () => {
  store = await freshRhStore(fakeScope);
});
afterEach(() => vi.restoreAllMocks());

const appNode = (settings: Record<string, unknown> = {}): NodeRecord => ({
  id: "app", type: "rh-app", x: 100, y: 50, width: 340, height: 420, content: "", prompt: "a red fox", nodeName: "RH 应用",
  settings: { webappId: "1988", webappName: "Fox App", nodeInfoListTemplate: TEMPLATE, rhParamValues: { "4:resolution": "2k" }, ...settings },
});
const sent = async (path: string): Promise<FakeRequest[]> => (await fakeScope.requests()).filter((r) => r.method === "POST" && r.path === path);

it("runs an app from queued to done into the history, a new preview and a new text node", async () => {
  for (const s of runningHubTaskScripts(fakeScope, { text: " 一段文案 ", nodeErrors: { "7": { message: "bad size" } } })) await fakeScope.script(s);
  store.getState().setNodes([appNode()]);
  writeRhSecret("app", "3:api_key", "typed-secret");
  const phases: RhPhase[] = [];
  const errors: string[] = [];
  await runRhApp({
    store, nodeId: "app", apiKey: KEY, generateId: () => `g${++ids}`, pollInterval: 1,
    onPhase: (p) => phases.push(p), onError: (e) => errors.push(e),
  });

  const [run] = await sent("/task/openapi/ai-app/run");
  expect(run?.json).toEqual({
    apiKey: KEY, webappId: "1988", instanceType: "default",
    nodeInfoList: [
      { nodeId: "1", fieldName: "prompt", fieldValue: "a red fox" },
      // A STRING entry that is not a prompt sends what its editor shows, not the node prompt.
      { nodeId: "2", fieldName: "style", fieldValue: "watercolor" },
      { nodeId: "3", fieldName: "api_key", fieldValue: "typed-secret" },
      { nodeId: "4", fieldName: "resolution", fieldValue: "2k" },
    ],
  });
  expect(phases).toEqual(["queued", "queued", "running", "done"]);
  expect(errors).toEqual(["节点 7: bad size"]);

  const images = [0, 1].map((i) => `${fakeScope.origin}/media/image.png?rh=${i}`);
  const s = store.getState();
  expect(s.history[0]).toMatchObject({
    id: "rh-task-1", status: "completed", progress: 100, url: images[0], mjImages: images, modelName: "RH: Fox App", prompt: "a red fox",
    _assetId: "rh-task-1", _mjAssetIds: ["rh-task-1", "rh-task-1_1"],
  });
  const app = s.nodes.find((n) => n.id === "app")!;
  expect(app).toMatchObject({ content: images[0], previewType: "image", isGenerating: false });
  expect(app.settings.generatedImages).toMatchObject([{ id: "rh-task-1_0", fullUrl: images[0] }, { id: "rh-task-1_1", fullUrl: images[1] }]);
  expect(app.settings.rhOutputText).toBe("一段文案");
  const preview = s.nodes.find((n) => n.type === "preview")!;
  expect(preview).toMatchObject({ x: 100 + 340 + 80, y: 50, width: 400, height: 400, content: images[0], selectedPreviewImage: images[0], previewMjImages: images });
  expect(s.nodes.find((n) => n.type === "text-node")?.settings.text).toBe("一段文案");
  expect(s.connections.map((c) => [c.from, c.to, c.inputType])).toEqual([["app", preview.id, undefined], ["app", s.nodes[2]!.id, undefined]]);
});

it("completes a text-only run and fails a run with no output", async () => {
  for (const s of runningHubTaskScripts(fakeScope, { images: 0, text: "only words", taskId: "t-text" })) await fakeScope.script(s);
  store.getState().setNodes([appNode()]);
  const errors: string[] = [];
  const run = () => runRhApp({ store, nodeId: "app", apiKey: KEY, generateId: () => `g${++ids}`, pollInterval: 1, onPhase: () => {}, onError: (e) => errors.push(e) });
  await run();
  expect(store.getState().history[0]).toMatchObject({ id: "t-text", status: "completed", progress: 100, rhOutputText: "only words" });
  expect(store.getState().nodes.some((n) => n.type === "preview")).toBe(false);

  for (const s of runningHubTaskScripts(fakeScope, { images: 0, taskId: "t-none" })) await fakeScope.script(s);
  // Finished, but with entries that carry no file.
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: "/task/openapi/outputs", answers: [{ json: { code: 0, data: [{ fileType: "png" }] } }] });
  await run();
  expect(store.getState().history[0]).toMatchObject({ id: "t-none", status: "failed", errorMsg: "未返回结果" });
  expect(errors).toEqual(["未返回结果"]);
});

it("fetches an app, keeping a secret default out of the stored template and the library", async () => {
  const list = [...TEMPLATE.slice(0, 2), { ...TEMPLATE[2], fieldValue: "author-key" }, TEMPLATE[3]];
  await fakeScope.script({
    family: "rh-domestic", method: "GET", path: "/api/webapp/apiCallDemo",
    answers: [{ json: { code: 0, data: { webappName: "Fox App", covers: [{ thumbnailUri: "https://h/c.png" }], nodeInfoList: list } } }],
  });
  store.getState().setNodes([appNode({ webappId: "", webappName: "", nodeInfoListTemplate: [], rhParamValues: { "9:keep": "x" } })]);
  const saved: unknown[] = [];
  const stored: string[] = [];
  const error = await fetchRhApp({
    store, nodeId: "app", apiKey: ` ${KEY} `, typedId: "https://www.runninghub.cn/ai-detail/1937084629516193794",
    saveToLibrary: (app) => saved.push(app), storeKey: async (k) => void stored.push(k),
  });
  expect(error).toBeNull();
  const s = store.getState().nodes[0]!.settings;
  expect(s).toMatchObject({ webappId: "1937084629516193794", webappName: "Fox App", rhParamValues: { "9:keep": "x", "1:prompt": "old", "2:style": "watercolor", "4:resolution": "" } });
  expect(JSON.stringify([s, saved])).not.toContain("author-key");
  expect(stored).toEqual([KEY]);
  expect(saved).toHaveLength(1);
});

it.each([
  ["", "1", "请输入 RH API Key"],
  ["k", " ", "请输入 WebApp ID（或粘贴 RH 应用详情页链接）"],
])("refuses a fetch without key %j or id %j", async (apiKey, typedId, expected) => {
  store.getState().setNodes([appNode()]);
  expect(await fetchRhApp({ store, nodeId: "app", apiKey, typedId, storeKey: async () => {} })).toBe(expected);
});

it("pairs media entries with connected media in turn and refuses an unexported drawing", async () => {
  const template = ["a", "b", "c"].map((f) => ({ nodeId: f, fieldName: "image", fieldType: "IMAGE", fieldValue: `own-${f}` }));
  const inputs: AppInputs = { template, values: {}, prompt: "", media: ["m1", "m2"], portText: () => null, defaultText: "", secret: () => "" };
  const list = await buildAppNodeInfoList(inputs, async (ref) => `api/${ref}.png`);
  expect(list.map((e) => e.fieldValue)).toEqual(["api/m1.png", "api/m2.png", "own-c"]);
  const { uploadReference } = await import("./appRun");
  await expect(uploadReference("canvas-node:n1", KEY, false)).rejects.toThrow("画板节点需先导出图片");
});

it("waits until a failed run marks its item failed", async () => {
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: "/task/openapi/ai-app/run", answers: [{ json: { code: 0, data: { taskId: "t-fail" } } }] });
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: "/task/openapi/outputs", answers: [{ json: { code: 805, failedReason: { exception_message: "OOM" } } }] });
  store.getState().setNodes([appNode()]);
  const errors: string[] = [];
  await runRhApp({ store, nodeId: "app", apiKey: KEY, generateId: () => "g", pollInterval: 1, onPhase: () => {}, onError: (e) => errors.push(e) });
  await until(() => store.getState().history[0]?.status === "failed");
  expect(store.getState().history[0]).toMatchObject({ errorMsg: "OOM", progress: 0 });
  expect(errors).toEqual(["OOM"]);
});
