import { describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import type { HistoryItem } from "../editor/types";
import { dispatchFrameEvent } from "../editor/events";
import { installCancelPollingListener, isPollingCancelled } from "./cancelPolling";
import { updateConnectedPreview } from "./connectedPreview";
import { findTaskId, handleGenerationResult } from "./handleGenerationResult";
import { dataListUrls } from "./syncReplyUrls";
import type { ResultHandlerInput } from "./runTypes";
import { fakeScope } from "../test-fakes";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);

// Addresses the fake server does not have: downloads fail and the remote URLs stay.
const gone = (n: number) => `${fakeScope.origin}/media/gone-${n}.png`;

const flags = (currentModel: string, isVideoGeneration = false, isMidjourney = false) => ({ currentModel, isVideoGeneration, isMidjourney });

describe("the task id of a submission reply", () => {
  it.each([
    ["data.id", { data: { id: "abc" } }, flags("gpt-image"), "abc"],
    ["data.task_id before id", { id: "outer", data: { task_id: "inner" } }, flags("gpt-image"), "inner"],
    ["a Midjourney result under code 22", { code: 22, result: 123 }, flags("mj-imagine", false, true), "123"],
    ["a long data text", { data: "task-0123456789" }, flags("gpt-image"), "task-0123456789"],
    ["a short data text is none", { data: "short" }, flags("gpt-image"), null],
    ["Sora's data.task_id over id", { id: "x", task_id: "sora-1" }, flags("sora-2", true), "sora-1"],
    ["the Veo operation name", { operation: { name: "operations/op-1" } }, flags("veo-3.1-official", true), "operations/op-1"],
    ["Hailuo with status 0", { task_id: "h-1", base_resp: { status_code: 0 } }, flags("hailuo-2.3", true), "h-1"],
    ["Wan's output.task_id", { output: { task_id: "w-1" } }, flags("wan-2.6", true), "w-1"],
    ["no Grok image id beside choices", { id: "chatcmpl-1", choices: [{}] }, flags("grok-4.2-image"), null],
  ])("%s", (_name, reply, input, id) => {
    expect(findTaskId(reply, input)).toBe(id);
  });

  it.each([
    ["Grsai's code", { code: -1, msg: "quota" }, flags("grsai-nano-banana-pro"), "quota"],
    ["Grsai's code without msg", { code: 3 }, flags("grsai-nano-banana-pro"), "Grsai API 请求失败"],
    ["Hailuo's status", { base_resp: { status_code: 1002 } }, flags("hailuo-2.3", true), "请求失败"],
    ["Wan's failed output", { output: { task_status: "FAILED", message: "bad" } }, flags("wan-2.6", true), "Unknown: bad"],
    ["Wan's failed status", { status: "ERROR" }, flags("wan-2.6", true), "创建任务失败"],
  ])("fails on %s", (_name, reply, input, message) => {
    expect(findTaskId(reply, input)).toEqual({ message });
  });
});

it("reads a data list's URLs and Base64 images with their type", () => {
  expect(dataListUrls({ data: [{ url: "https://m/1.png" }, { b64_json: "/9j/AAA" }, { b64_json: "R0lGODxx" }, { other: 1 }] }))
    .toEqual(["https://m/1.png", "data:image/jpeg;base64,/9j/AAA", "data:image/gif;base64,R0lGODxx"]);
});

function handlerInput(result: unknown, nodes: NodeRecord[], history: HistoryItem[]): ResultHandlerInput & { nodesNow: () => NodeRecord[]; historyNow: () => HistoryItem[] } {
  let current = nodes;
  let items = history;
  const patch = (id: string, change: (n: NodeRecord) => NodeRecord) => (current = current.map((n) => (n.id === id ? change(n) : n)));
  return {
    result, taskId: "t1", node: nodes[0] as NodeRecord, baseUrl: "http://127.0.0.1:1", apiKey: "k", currentModel: "gpt-image", isMidjourney: false, isVideoGeneration: false,
    connections: [{ id: "c", from: "gen", to: "p1" }], nodes, nodesRef: { get current() { return current; } },
    updateNode: (id, p) => patch(id, (n) => ({ ...n, ...p })), updateNodeSettings: (id, p) => patch(id, (n) => ({ ...n, settings: { ...n.settings, ...p } })),
    setHistory: (u) => (items = typeof u === "function" ? u(items) : u),
    nodesNow: () => current, historyNow: () => items,
  };
}
const gen: NodeRecord = { id: "gen", type: "gen-image", x: 0, y: 0, width: 1, height: 1, content: "", prompt: "", nodeName: "Gen", settings: { ratio: "1:1" } };
const preview: NodeRecord = { ...gen, id: "p1", type: "preview", nodeName: "P", settings: { previewSourceModel: "old", keep: true } };

describe("handleGenerationResult", () => {
  it("writes several data-list images into item, node and preview", async () => {
    const input = handlerInput({ data: [{ url: gone(1) }, { url: gone(2) }] }, [gen, preview], [{ id: "t1", status: "generating", startTime: Date.now() - 5 }]);
    await handleGenerationResult(input);
    const [item] = input.historyNow();
    expect(item).toMatchObject({ status: "completed", progress: 100, url: gone(1), mjImages: [gone(1), gone(2)], selectedMjImageIndex: 0 });
    expect(item?.durationMs).toBeGreaterThanOrEqual(0);
    const [node, shown] = input.nodesNow();
    expect(node?.settings).toMatchObject({ ratio: "1:1", progress: 100, generatedImages: [expect.objectContaining({ id: "t1_0" }), expect.objectContaining({ id: "t1_1", fullUrl: gone(2) })] });
    expect(shown).toMatchObject({ content: gone(1), previewType: "image", previewMjImages: [gone(1), gone(2)], nodeName: "Gen" });
    expect(shown?.settings).toEqual({ previewSourceModel: "gpt-image", keep: true });
  });

  it("marks a reply with a task id as a running remote task", async () => {
    const input = handlerInput({ data: { id: "abc" } }, [gen], [{ id: "t1", status: "generating", progress: 30 }]);
    await handleGenerationResult(input);
    expect(input.historyNow()[0]).toMatchObject({ status: "generating", progress: 0, remoteTaskId: "abc" });
  });

  it("fails the run on a failure the reply reports, and throws for a reply it cannot read", async () => {
    const failing = { ...handlerInput({ base_resp: { status_code: 1, status_msg: "余额不足" } }, [gen], [{ id: "t1", status: "generating" }]), currentModel: "hailuo-2.3" };
    await handleGenerationResult(failing);
    expect(failing.historyNow()[0]).toMatchObject({ status: "failed", progress: 0, errorMsg: "余额不足" });
    expect(failing.nodesNow()[0]).toMatchObject({ isGenerating: false, errorMsg: "余额不足" });
    await expect(handleGenerationResult(handlerInput({ choices: [] }, [gen], []))).rejects.toThrow("未返回图片数据");
  });
});

describe("updateConnectedPreview", () => {
  it("writes nothing without a preview and falls back to the media alone when a write fails", async () => {
    const update = vi.fn();
    await updateConnectedPreview(null, "u", "image", update, undefined, []);
    expect(update).not.toHaveBeenCalled();
    vi.spyOn(console, "error").mockImplementation(() => {});
    update.mockImplementationOnce(() => {
      throw new Error("gone");
    });
    await updateConnectedPreview("p1", "u", "video", update, { sourceNodeName: "n", previewSourceModel: "m" }, [preview]);
    expect(update).toHaveBeenLastCalledWith("p1", { content: "u", previewType: "video" });
    vi.restoreAllMocks();
  });
});

it("remembers cancelled tasks through one page-wide listener", () => {
  installCancelPollingListener();
  installCancelPollingListener();
  const spy = vi.spyOn(window, "addEventListener");
  installCancelPollingListener();
  expect(spy).not.toHaveBeenCalled();
  dispatchFrameEvent("cancelPolling", { taskId: "gone-1" });
  expect(isPollingCancelled("gone-1")).toBe(true);
  expect(isPollingCancelled("other")).toBe(false);
});
