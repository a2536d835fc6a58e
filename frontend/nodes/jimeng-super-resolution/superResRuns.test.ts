import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createScope, SUPER_RES_ROUTES, superResolutionScripts, type FakeScope, type SuperResolutionScriptOptions } from "../../../e2e/fakes/providers.mjs";
import type { NodeRecord } from "../../canvas/types";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { fakeScope } from "../../test-fakes";
import { runStateOf, startSuperResRun } from "./superResRuns";
import { SUPER_RES_REQ_KEY, TIMED_OUT, UNSAFE_ADDRESS } from "./superResolution";

const PICTURE = "data:image/png;base64,iVBORw0KGgo=";
const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord =>
  ({ id, type, x: 100, y: 100, width: 320, height: 280, content: "", prompt: "", nodeName: id, settings: {}, ...over }) as NodeRecord;

let scope: FakeScope;
let store: EditorStore;
let ids = 0;
beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  store.getState().setNodes([
    node("img", "input-image", { content: PICTURE }),
    node("sr", "jimeng-super-resolution", { settings: { resolution: "8k", scale: 150 } }),
    node("p1", "preview", { x: 900 }),
  ]);
  store.getState().setConnections([{ id: "c1", from: "img", to: "sr" }, { id: "c2", from: "sr", to: "p1" }]);
});
afterEach(async () => {
  await scope.remove();
});

async function script(options: SuperResolutionScriptOptions) {
  for (const s of superResolutionScripts(scope.origin, options)) await scope.script(s);
}

const run = (over: { baseUrl?: string; limitMs?: number; pollMs?: number } = {}) =>
  startSuperResRun(store, "sr", {
    baseUrl: `${scope.endpoints.SUPER_RESOLUTION_PROXY_URL}//`, apiKey: "AK:SK", compress: async () => "QUJD", pollMs: 5,
    generateId: () => `g${++ids}`, ...over,
  });
const polls = async () => (await scope.requests()).filter((r) => r.path === SUPER_RES_ROUTES.result);
const byId = (id: string) => store.getState().nodes.find((n) => n.id === id);

describe("super-resolution run", () => {
  it("submits the compressed picture, polls 2 answers to done and writes node, previews and history", async () => {
    await script({ working: 1, end: "done" });
    await run();
    const url = `${scope.origin}/media/image.png`;
    expect(runStateOf("sr")).toEqual({ running: false, error: "" });
    expect(byId("sr")?.content).toBe(url);
    expect(byId("p1")).toMatchObject({ content: url, previewType: "image" });
    const added = store.getState().nodes.filter((n) => n.type === "preview" && n.id !== "p1");
    expect(added).toHaveLength(1);
    expect(added[0]).toMatchObject({ x: 500, y: 100, content: url, previewType: "image" });
    expect(store.getState().connections).toContainEqual({ id: expect.any(String), from: "sr", to: added[0]?.id });
    expect(store.getState().history[0]).toMatchObject({ url, type: "image", prompt: "即梦智能超清 8k", status: "completed", progress: 100, modelName: "即梦智能超清" });

    const requests = await scope.requests();
    const submit = requests.find((r) => r.path === SUPER_RES_ROUTES.submit);
    expect(submit?.headers.authorization).toBe("Bearer AK:SK");
    expect(submit?.json).toEqual({ req_key: SUPER_RES_REQ_KEY, binary_data_base64: ["QUJD"], resolution: "8k", scale: 100 });
    const results = await polls();
    expect(results).toHaveLength(2);
    expect(results[0]?.json).toEqual({ req_key: SUPER_RES_REQ_KEY, task_id: "sr-task-1", req_json: '{"return_url":true}' });
  });

  it("a second run adds one more preview and prepends to the history", async () => {
    await script({ working: 0, end: "inline" });
    store.getState().setHistory([{ id: "old", url: "x" }]);
    await run();
    await run();
    expect(store.getState().nodes.filter((n) => n.type === "preview")).toHaveLength(3);
    expect(byId("sr")?.content.startsWith("data:image/jpeg;base64,")).toBe(true);
    expect(store.getState().history.map((h) => h.id).at(-1)).toBe("old");
    expect(store.getState().history).toHaveLength(3);
  });

  it.each<[string, SuperResolutionScriptOptions, string]>([
    ["not found", { end: "not_found" }, "任务未找到"],
    ["expired", { end: "expired" }, "任务已过期"],
    ["submit without task id", { submit: { json: { code: 10000, message: "", data: {} } } }, "OK"],
    ["refused submit", { submit: { status: 400, json: { code: 50001, message: "鉴权失败" } } }, "鉴权失败"],
    ["done without a picture", { working: 0, end: "done", imageUrl: "" }, "结果中无图片"],
  ])("%s ends in its text and writes nothing", async (_, options, text) => {
    await script(options);
    await run();
    expect(runStateOf("sr").error).toBe(text);
    expect(byId("sr")?.content).toBe("");
    expect(store.getState().nodes).toHaveLength(3);
    expect(store.getState().history).toEqual([]);
  });

  it("stops at the time limit", async () => {
    await script({ end: "never" });
    await run({ limitMs: 60, pollMs: 10 });
    expect(runStateOf("sr").error).toBe(TIMED_OUT);
    expect(store.getState().history).toEqual([]);
  });

  it("stops polling once the node is deleted", async () => {
    await script({ end: "never" });
    const running = run({ pollMs: 20 });
    while ((await polls()).length === 0) await new Promise((r) => setTimeout(r, 5));
    store.getState().deleteNode("sr");
    await running;
    const after = (await polls()).length;
    await new Promise((r) => setTimeout(r, 80));
    expect((await polls()).length).toBe(after);
    expect(after).toBeLessThanOrEqual(2);
    expect(runStateOf("sr")).toEqual({ running: false, error: "" });
    expect(store.getState().nodes.map((n) => n.id)).toEqual(["img", "p1"]);
    expect(store.getState().history).toEqual([]);
  });

  it("sends nothing to a plain-http address off this machine", async () => {
    await run({ baseUrl: "http://superres.example.com" });
    expect(runStateOf("sr").error).toBe(UNSAFE_ADDRESS);
  });
});
