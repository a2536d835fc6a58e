import { afterEach, describe, expect, it, vi } from "vitest";
import { getLastUsedModel, saveModelSettingsMemory } from "../../canvas/modelMemory";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";
import type { ModelConfig } from "../../common/modelConfig";
import { createEditorStore } from "../../editor/store";
import {
  autoConnectPreviewNode, chooseModel, collapsePatch, connectNamedPort, expandPatch, imageCountOf, markerLines, mergedPrompt, modelButtonLabel, moveReference,
  promptPlaceholder, referenceSources, shownDuration, storyboardBadge, storyboardSyncedPrompt, upstreamBadge, upstreamText, wheelModel,
} from "./generationNodeLogic";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 100, y: 100, width: 400, height: 300, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
});
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}-${to}-${inputType ?? ""}`, from, to, ...(inputType ? { inputType } : {}) });
const counter = () => {
  let n = 0;
  return () => `id${++n}`;
};

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("upstreamText", () => {
  const gen = node("g", "gen-image");
  const text = node("t", "text-node", { settings: { text: "  a text  " } });
  const textFromContent = node("t2", "text-node", { content: " from content " });
  const emptyText = node("t3", "text-node");
  const agent = node("a", "custom-agent", { settings: { outputContent: " agent says " } });
  const board = node("s", "storyboard-node", { settings: { jsonData: '{"shots":[1,2,3]}' } });
  const badBoard = node("s2", "storyboard-node", { settings: { jsonData: "{not json" } });
  const nodes = [gen, text, textFromContent, emptyText, agent, board, badBoard];

  it.each([
    ["texts before agents, any port, blank ones skipped", [link("a", "g"), link("t", "g", "oref"), link("t3", "g"), link("t2", "g")], "a text\n\nfrom content\n\nagent says", 2, 1],
    ["a storyboard leading the default port gives its JSON", [link("s", "g"), link("t", "g")], '{"shots":[1,2,3]}', 1, 0],
    ["a storyboard behind another default source counts for nothing", [link("t", "g"), link("s", "g")], "a text", 1, 0],
    ["a storyboard on a named port does not lead", [link("s", "g", "oref"), link("t", "g")], "a text", 1, 0],
  ])("%s", (_name, connections, expected, texts, agents) => {
    const u = upstreamText("g", nodes, connections);
    expect(u).toMatchObject({ text: expected, textCount: texts, agentCount: agents });
  });

  it("badges and placeholders", () => {
    const withText = upstreamText("g", nodes, [link("t", "g"), link("a", "g")]);
    expect(upstreamBadge(withText)).toBe("上游已连接: 文字节点(1个) + Agent节点(1个)");
    expect(promptPlaceholder("", withText)).toBe("提示词由上游节点提供");
    expect(promptPlaceholder("own", withText)).toBe("输入提示词...");
    const none = upstreamText("g", nodes, []);
    expect(upstreamBadge(none)).toBeNull();
    expect(promptPlaceholder("", none)).toBe("输入提示词...");
    const story = upstreamText("g", nodes, [link("s", "g"), link("t", "g")]);
    expect(storyboardBadge(story)).toBe("已连接分镜节点，读取到 3 个镜头的JSON数据");
    expect(upstreamBadge(story)).toBeNull();
    expect(promptPlaceholder("", story)).toBe("输入提示词...");
  });

  it("unparsable storyboard JSON is logged, shows no badge and is still the upstream text", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const u = upstreamText("g", nodes, [link("s2", "g")]);
    expect(error).toHaveBeenCalledWith("[GenImage] 解析分镜JSON数据失败:", expect.anything());
    expect(storyboardBadge(u)).toBeNull();
    expect(u.text).toBe("{not json");
    expect(storyboardSyncedPrompt("", u.text, null)).toBe("{not json");
  });

  it.each([
    ["an empty prompt takes the JSON", "", null, "J"],
    ["the JSON written last time follows the new one", "old", "old", "J"],
    ["a prompt that looks like JSON is replaced", ' {"a":1} ', null, "J"],
    ["a prompt of the user's own stops the sync", "my words", "old", null],
    ["an equal prompt is left alone", "J", "J", null],
  ])("storyboard sync: %s", (_name, prompt, last, expected) => {
    expect(storyboardSyncedPrompt(prompt, "J", last)).toBe(expected);
  });
});

describe("mergedPrompt", () => {
  it.each([
    ["  own  ", " up ", "own\n\nup"],
    ["own", "", "own"],
    ["", "up", "up"],
    ["{\"shots\":[]}", "{\"shots\":[]}", "{\"shots\":[]}"],
    ["", "", ""],
  ])("%j + %j", (own, up, expected) => {
    expect(mergedPrompt(own, up)).toBe(expected);
  });
});

describe("autoConnectPreviewNode", () => {
  const setup = (nodes: NodeRecord[], connections: ConnectionRecord[]) => {
    const store = createEditorStore({ storage: null });
    store.getState().setNodes(nodes);
    store.getState().setConnections(connections);
    const s = () => store.getState();
    const ops = {
      getNodes: () => s().nodes, getConnections: () => s().connections, setNodes: s().setNodes, setConnections: s().setConnections,
      updateNodeSettings: s().updateNodeSettings,
    };
    return { store, ops };
  };

  it("reuses the last connected preview and changes nothing", () => {
    const { store, ops } = setup([node("g", "gen-image"), node("p1", "preview"), node("p2", "preview"), node("t", "text-node")], [link("g", "p1"), link("g", "p2"), link("g", "t")]);
    const before = store.getState();
    expect(autoConnectPreviewNode("g", ops, counter())).toBe("p2");
    expect(store.getState().nodes).toBe(before.nodes);
    expect(store.getState().connections).toBe(before.connections);
  });

  it.each([
    ["gen-image", "", "生成图片"],
    ["gen-video", "", "生成视频"],
    ["gen-video", "My clip", "My clip"],
  ])("a %s node named %j gets a linked 400×400 preview to its right", (type, nodeName, expectedName) => {
    const { store, ops } = setup([node("g", type, { nodeName })], []);
    const id = autoConnectPreviewNode("g", ops, counter());
    expect(id).toBe("id1");
    const s = store.getState();
    expect(s.nodes.find((n) => n.id === "id1")).toMatchObject({ type: "preview", x: 580, y: 100, width: 400, height: 400, nodeName: expectedName });
    expect(s.connections).toEqual([{ id: "id2", from: "g", to: "id1" }]);
    expect(s.nodes.find((n) => n.id === "g")?.settings.selectedPreviewId).toBe("id1");
  });

  it("other node types get none", () => {
    const { ops } = setup([node("x", "text-node")], []);
    expect(autoConnectPreviewNode("x", ops, counter())).toBeNull();
  });
});

describe("collapse and expand", () => {
  it.each([
    ["with references", true, 90],
    ["without", false, 52],
  ])("collapsing %s gives height %i, kept as the saved height", (_name, refs, height) => {
    const patch = collapsePatch(node("g", "gen-image", { height: 333 }), refs);
    expect(patch).toMatchObject({ height, settings: { isCollapsed: true, _expandedHeight: 333, savedNodeHeight: height } });
  });

  it("a user-sized node keeps its saved height for expanding", () => {
    const patch = collapsePatch(node("g", "gen-image", { height: 500, settings: { hasCustomSize: true, savedNodeHeight: 610 } }), false);
    expect(patch.settings?._expandedHeight).toBe(610);
  });

  it.each([
    ["a plain node restores its height", "gpt-image", 380, false, 380],
    ["a plain node is at least 340", "gpt-image", 200, false, 340],
    ["without a stored height a plain node takes 420", "gpt-image", undefined, false, 420],
    ["a Midjourney node is at least 440", "mj-v6", 300, false, 440],
    ["without a stored height Midjourney takes 440", "mj-v6", undefined, false, 440],
    ["a user-sized node keeps the new height as its saved one", "gpt-image", 390, true, 390],
  ])("%s", (_name, model, expandedHeight, custom, height) => {
    const settings = { model, isCollapsed: true, savedNodeHeight: 52, ...(expandedHeight ? { _expandedHeight: expandedHeight } : {}), ...(custom ? { hasCustomSize: true } : {}) };
    const patch = expandPatch(node("g", "gen-image", { height: 52, settings }));
    expect(patch.height).toBe(height);
    expect(patch.settings?.isCollapsed).toBe(false);
    expect(patch.settings?.savedNodeHeight).toBe(custom ? height : undefined);
    expect(patch.settings && "savedNodeHeight" in patch.settings).toBe(custom);
  });
});

describe("model choice", () => {
  const cfg = (id: string, provider: string): ModelConfig => ({ id, provider, modelName: id, type: "Image", key: "", url: "" });
  const models = [cfg("a", "Alpha"), cfg("nano-banana", "Nano Banana"), cfg("seedream-4", "Seedream 4.0"), cfg("seedream-4-api", "Seedream API"), cfg("z", "Zeta")];

  it.each([
    ["a", "Alpha"],
    ["nano-banana-hd", "Nano Banana"],
    ["seedream-4", "Seedream 4.0 Official"],
    ["seedream-4-api", "Seedream API"],
    ["missing", "Model"],
  ])("the button for %s reads %j", (id, label) => {
    expect(modelButtonLabel(models, id)).toBe(label);
  });

  it.each([
    ["a", 1, "nano-banana"],
    ["nano-banana", -1, "a"],
    ["z", 1, "z"],
    ["a", -1, "a"],
  ])("the wheel from %s by %i lands on %s", (from, delta, to) => {
    expect(wheelModel(models, from, delta)).toBe(to);
  });

  it("writes the id and the model's memory, and remembers the model for the type", () => {
    saveModelSettingsMemory("gpt-image", { aspectRatio: "16:9", resolution: "2K", imageCount: 4 });
    const settings = chooseModel(node("g", "gen-image", { settings: { model: "x", batchSize: 1, ratio: "1:1" } }), "gpt-image");
    expect(settings).toMatchObject({ model: "gpt-image", ratio: "16:9", resolution: "2K", batchCount: 4 });
    expect(imageCountOf(settings)).toBe(4);
    expect(getLastUsedModel("gen-image")).toBe("gpt-image");
    saveModelSettingsMemory("kling-v3", { videoDuration: 10, videoResolution: "720P" });
    expect(chooseModel(node("v", "gen-video"), "kling-v3")).toMatchObject({ duration: "10s", resolution: "720P" });
  });

  it("the count shows batchSize, else batchCount", () => {
    expect(imageCountOf({ batchSize: 2, batchCount: 4 })).toBe(2);
    expect(imageCountOf({ batchCount: 4 })).toBe(4);
    expect(imageCountOf({})).toBe(1);
  });

  it("a stored duration the model lacks shows its first one", () => {
    expect(shownDuration("veo3.1", "5s")).toBe("8s");
    expect(shownDuration("sora-2", "10s")).toBe("10s");
  });
});

describe("named ports", () => {
  const base = [link("a", "g", "oref"), link("b", "g", "veo_start"), link("c", "g")];
  it("replaces the port's connection and keeps the others", () => {
    expect(connectNamedPort(base, "x", "g", "oref", () => "new")).toEqual([base[1], base[2], { id: "new", from: "x", to: "g", inputType: "oref" }]);
    expect(connectNamedPort(base, "x", "g", "veo_end", () => "n2")).toEqual([...base, { id: "n2", from: "x", to: "g", inputType: "veo_end" }]);
  });
  it("does nothing for the same link again or a release from the node itself", () => {
    expect(connectNamedPort(base, "a", "g", "oref", () => "new")).toBeNull();
    expect(connectNamedPort(base, "g", "g", "oref", () => "new")).toBeNull();
  });
});

describe("references", () => {
  it("dragging 3 onto 1 gives 3, 1, 2", () => {
    expect(moveReference(["1", "2", "3"], 2, 0)).toEqual(["3", "1", "2"]);
    expect(moveReference(["1", "2", "3"], 0, 2)).toEqual(["2", "3", "1"]);
  });

  it("the sources of one medium are every node whose media include it", () => {
    const nodes = [node("g", "gen-image"), node("i1", "input-image", { content: "u1" }), node("i2", "input-image", { content: "u2" })];
    expect([...referenceSources("g", "u2", nodes, [link("i1", "g"), link("i2", "g")])]).toEqual(["i2"]);
  });

  it("marker lines give pixels of the source (512 when unknown) and percentages", () => {
    const a = node("i", "input-image", { width: 200, height: 100, markers: [{ id: "m1", x: 50.4, y: 25, label: "cat" }, { id: "m2", x: 1, y: 1, label: " " }, { id: "m3", x: 1, y: 1, label: "busy", isAnalyzing: true }] });
    const b = node("j", "input-image", { width: 0, height: 0, markers: [{ id: "m4", x: 10, y: 90, label: "dog" }] });
    expect(markerLines([a, b])).toEqual(["1. [位置: (101, 25)px / (50%, 25%)] cat", "2. [位置: (51, 461)px / (10%, 90%)] dog"]);
  });
});
