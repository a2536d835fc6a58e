import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { runningHubTaskScripts } from "../../../e2e/fakes/providers.mjs";
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { until } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";
import { freshRhStore } from "../shared/rhTestSupport";
import type { RhPhase } from "../shared/rhRuns";
import { cancelRhComfy, fetchRhWorkflow, runRhComfy, workflowToSave } from "./comfyRun";

const KEY = "rh-comfy-key";
const SEED = "98765432109876543210";
const WORKFLOW = `{"prompt": {"3": {"class_type": "KSampler", "inputs": {"seed": ${SEED}, "cfg": 7}},
  "6": {"class_type": "CLIPTextEncode", "inputs": {"text": "a cat"}}, "9": {"class_type": "Api", "inputs": {"token": "tk-1"}}}}`;

let store: EditorStore;
beforeEach(async () => {
  store = await freshRhStore(fakeScope);
});
afterEach(() => vi.restoreAllMocks());

const comfyNode = (settings: Record<string, unknown> = {}): NodeRecord => ({
  id: "wf", type: "rh-comfy", x: 0, y: 0, width: 340, height: 420, content: "", prompt: "", nodeName: "RH Comfy", settings,
});
const node = () => store.getState().nodes.find((n) => n.id === "wf")!;

async function fetched(): Promise<void> {
  await fakeScope.script({ family: "rh-domestic", method: "POST", path: "/api/openapi/getJsonApiFormat", answers: [{ json: { code: 0, data: { prompt: WORKFLOW } } }] });
  store.getState().setNodes([comfyNode()]);
  expect(await fetchRhWorkflow({ store, nodeId: "wf", apiKey: KEY, typedId: "https://www.runninghub.cn/workflow/1987", storeKey: async () => {} })).toBeNull();
}

it("fetches a workflow without storing its secret and sends its seed to the digit", async () => {
  await fetched();
  const s = node().settings;
  expect(s.workflowId).toBe("1987");
  expect(String(s.comfyRawWorkflowJson)).not.toContain("tk-1");
  expect(JSON.stringify(workflowToSave(node(), "名"))).not.toContain("tk-1");
  for (const script of runningHubTaskScripts(fakeScope, { kind: "workflow", taskId: "c-1", images: 1 })) await fakeScope.script(script);
  await runRhComfy({ store, nodeId: "wf", apiKey: KEY, generateId: () => "p1", pollInterval: 1, onPhase: () => {}, onError: () => {} });
  const create = (await fakeScope.requests()).find((r) => r.path === "/task/openapi/create")!;
  // The body's own text: a parsed number would already have lost the digits.
  expect(create.body).toContain(`"fieldName":"seed","fieldValue":${SEED}}`);
  expect(create.body).toContain('"fieldName":"token","fieldValue":"tk-1"');
  expect(store.getState().history[0]).toMatchObject({ id: "c-1", status: "completed", modelName: "RH ComfyUI", rhUseOverseas: false });
  expect(workflowToSave(node(), "名").covers).toEqual([{ url: `${fakeScope.origin}/media/image.png?rh=0` }]);
});

it("ends a run cancelled while queued with 已取消 and fails its item", async () => {
  await fetched();
  for (const script of runningHubTaskScripts(fakeScope, { kind: "workflow", taskId: "c-2", end: "queued" })) await fakeScope.script(script);
  const phases: RhPhase[] = [];
  const errors: string[] = [];
  const running = runRhComfy({ store, nodeId: "wf", apiKey: KEY, generateId: () => "p", pollInterval: 50, onPhase: (p) => phases.push(p), onError: (e) => errors.push(e) });
  await until(() => node().settings.rhComfyCurrentTaskId === "c-2");
  expect(node().isGenerating).toBe(true);
  await cancelRhComfy("wf");
  await running;

  const cancel = (await fakeScope.requests()).find((r) => r.path === "/task/openapi/cancel");
  expect(cancel?.json).toEqual({ apiKey: KEY, taskId: "c-2" });
  expect(errors).toEqual(["已取消"]);
  expect(store.getState().history[0]).toMatchObject({ id: "c-2", status: "failed", progress: 0, errorMsg: "已取消" });
  expect(node().settings.rhComfyCurrentTaskId).toBeUndefined();
  expect(node().isGenerating).toBe(false);
  expect(phases.at(-1)).toBe("idle");
});

it.each([
  ["", "1", "请输入 RH API Key"],
  ["k", "", "请输入 Workflow ID（或粘贴 RH 工作流链接）"],
])("refuses a fetch without key %j or id %j", async (apiKey, typedId, expected) => {
  store.getState().setNodes([comfyNode()]);
  expect(await fetchRhWorkflow({ store, nodeId: "wf", apiKey, typedId, storeKey: async () => {} })).toBe(expected);
});
