import { afterEach, describe, expect, it, vi } from "vitest";
import { LAST_USED_MODEL_KEY, MODEL_SETTINGS_MEMORY_KEY, saveModelSettingsMemory, setLastUsedModel } from "./modelMemory";
import { createNode, getNodeDefaultSize, getNodeTypeName, nextUniqueNodeName } from "./nodeFactory";
import { getNodeTypeDefinition, nodeTypeList } from "./nodeTypes";
import { getQuickConnectOptions } from "./quickConnect";
import type { NodeRecord } from "./types";

afterEach(() => localStorage.clear());

// type, name, size, quick-connect targets ("-" = no entry, "" = empty list)
const TABLE: Array<[string, string, string, string]> = [
  ["input-image", "图片输入", "260x260", "gen-image 绘画, gen-video 视频, storyboard-node 分镜视表, inpaint-crop 裁剪局部重绘"],
  ["text-node", "文本节点", "360x280", "gen-image 绘画, gen-video 视频, custom-agent Agent"],
  ["novel-input", "小说输入", "400x500", "custom-agent Agent, text-node 文本, rh-app RH 应用"],
  ["video-input", "视频输入", "360x420", "preview 预览, rh-app RH 应用"],
  ["video-analyze", "视频分析", "400x500", "storyboard-node 分镜视表, gen-image 绘画"],
  ["storyboard-node", "分镜节点", "600x500", "gen-image 绘画, gen-video 视频"],
  ["gen-image", "生成图片", "360x340", ""],
  ["gen-video", "生成视频", "360x340", ""],
  ["motion-control", "动作迁移", "320x580", ""],
  ["gen-music", "生成音乐", "350x700", ""],
  ["image-compare", "图片对比", "400x300", "-"],
  ["preview", "预览节点", "440x310", ""],
  ["local-save", "本地保存", "320x380", ""],
  ["extract-characters-scenes", "提取角色场景", "400x500", "-"],
  ["character-description", "角色描述", "400x400", "-"],
  ["scene-description", "场景描述", "400x400", "-"],
  ["create-character", "创建角色", "350x300", "-"],
  ["create-scene", "创建场景", "350x300", "-"],
  ["generate-character-video", "生成角色视频", "400x450", "-"],
  ["generate-scene-video", "生成场景视频", "400x450", "-"],
  ["generate-character-image", "生成角色图片", "400x450", "-"],
  ["generate-scene-image", "生成场景图片", "400x450", "-"],
  ["camera-movement", "镜头运动", "340x480", "-"],
  ["professional-camera", "专业镜头", "320x420", "-"],
  ["custom-agent", "自定义代理", "500x800", ""],
  ["canvas-node", "画板节点", "600x500", "-"],
  ["rh-app", "RH 应用", "340x420", ""],
  ["rh-comfy", "RH Comfy", "340x420", ""],
  ["jimeng-super-resolution", "智能超清", "320x280", ""],
  ["table-editor-node", "表格编辑器", "520x420", "storyboard-node 分镜视表"],
  ["storyboard-chart-node", "分镜图表", "540x480", "preview 预览"],
  ["doodle-canvas", "涂鸦画板", "500x300", "-"],
  ["inpaint-crop", "裁剪局部重绘", "340x380", ""],
  ["inpaint-stitch", "无缝拼回", "340x380", "preview 预览, local-save 保存"],
];

describe("node-type registry", () => {
  it("holds exactly the 34 types", () => {
    expect(nodeTypeList().map((d) => d.type)).toEqual(TABLE.map((r) => r[0]));
  });

  it.each(TABLE)("%s is %s, %s, quick-connect [%s]", (type, name, size, quick) => {
    expect(getNodeTypeName(type)).toBe(name);
    const [w, h] = size.split("x").map(Number);
    expect(getNodeDefaultSize(type)).toEqual({ w, h });
    const expected = quick === "-" || quick === "" ? [] : quick.split(", ").map((o) => ({ type: o.slice(0, o.indexOf(" ")), label: o.slice(o.indexOf(" ") + 1) }));
    expect(getQuickConnectOptions(type, "output")).toEqual(expected);
    expect(getNodeTypeDefinition(type)?.quickConnect !== undefined).toBe(quick !== "-");
    expect(getQuickConnectOptions(type, "input")).toEqual([]);
  });

  it("gives an unregistered type the fall-back name and size and no options", () => {
    expect(getNodeTypeName("no-such")).toBe("节点");
    expect(getNodeDefaultSize("no-such")).toEqual({ w: 260, h: 260 });
    expect(getQuickConnectOptions("toString", "output")).toEqual([]);
    const node = createNode("n1", "no-such");
    expect(node).toMatchObject({ type: "no-such", width: 260, height: 260, nodeName: "节点", settings: {}, content: "", prompt: "", x: 100, y: 100 });
  });
});

describe("createNode naming", () => {
  it("numbers nodes per type, never reusing numbers below the largest", () => {
    const nodes: NodeRecord[] = [];
    for (let i = 0; i < 3; i++) nodes.push(createNode(`g${i}`, "gen-image", 0, 0, undefined, undefined, nodes));
    expect(nodes.map((n) => n.nodeName)).toEqual(["生成图片", "生成图片_1", "生成图片_2"]);
    const afterDelete = nodes.filter((n) => n.nodeName !== "生成图片_1");
    expect(createNode("g3", "gen-image", 0, 0, undefined, undefined, afterDelete).nodeName).toBe("生成图片_3");
  });

  it("ignores custom names and names of other types", () => {
    const existing = [
      { type: "gen-image", nodeName: "我的图" },
      { type: "gen-video", nodeName: "生成图片" },
      { type: "gen-image", nodeName: "生成图片_x" },
    ];
    expect(createNode("a", "gen-image", 0, 0, undefined, undefined, existing).nodeName).toBe("生成图片");
    expect(createNode("b", "gen-image", 0, 0, "自选", undefined, existing).nodeName).toBe("自选");
  });

  it("escapes the base name literally", () => {
    // "RH 应用" followed by a regex-looking sibling must not match by accident
    expect(createNode("a", "rh-app", 0, 0, undefined, undefined, [{ type: "rh-app", nodeName: "RH 应用_4" }]).nodeName).toBe("RH 应用_5");
  });
});

describe("createNode model defaults", () => {
  it.each<[string, Record<string, unknown> | undefined, Record<string, unknown>]>([
    ["input-image", undefined, { model: "qwen-image-edit", ratio: "1:1", resolution: "1K", batchSize: 1 }],
    ["storyboard-chart-node", undefined, { model: "qwen-image-edit", ratio: "1:1", resolution: "1K", batchSize: 1 }],
    ["gen-video", undefined, { model: "sora-2", ratio: "16:9", resolution: "1080P" }],
    ["motion-control", undefined, {
      model: "kling-video-v2-6", ratio: "16:9", resolution: "1080P", klingMotionControlMode: "std",
      klingMotionControlCharacterOrientation: "image", klingMotionControlWatermarkEnabled: true, klingVideoKeepSound: "yes",
    }],
    ["motion-control", { klingMotionControlWatermarkEnabled: false }, { klingMotionControlWatermarkEnabled: false }],
    ["text-node", { text: "x" }, { text: "x" }],
  ])("%s with %j", (type, given, expected) => {
    const settings = createNode("n", type, 0, 0, undefined, given).settings;
    expect(settings).toMatchObject(expected);
    if (type === "gen-video") expect(settings).not.toHaveProperty("duration");
    if (type === "text-node") expect(settings).toEqual({ text: "x" });
  });

  it("counts images by batchSize and leaves an old batchCount in charge", () => {
    expect(createNode("n", "gen-image", 0, 0, undefined, { batchSize: 4 }).settings).toMatchObject({ batchSize: 4 });
    const old = createNode("o", "gen-image", 0, 0, undefined, { batchCount: 4 }).settings;
    expect(old.batchCount).toBe(4);
    expect(old).not.toHaveProperty("batchSize");
    saveModelSettingsMemory("gpt-image", { imageCount: 9 });
    const remembered = createNode("r", "gen-image", 0, 0, undefined, { model: "gpt-image" }).settings;
    expect(remembered.batchSize).toBe(9);
    expect(remembered).not.toHaveProperty("batchCount");
  });

  it("takes a remembered model's settings and the last used model", () => {
    saveModelSettingsMemory("veo-3.1-official", { aspectRatio: "9:16", videoResolution: "4K", videoDuration: 8 });
    expect(createNode("n", "gen-video", 0, 0, undefined, { model: "veo-3.1-official" }).settings).toMatchObject({
      model: "veo-3.1-official", ratio: "9:16", resolution: "4K", duration: "8s",
    });
    setLastUsedModel("gen-image", "seedream-4.0");
    saveModelSettingsMemory("seedream-4.0", { aspectRatio: "3:4" });
    const s = createNode("m", "gen-image").settings;
    expect(s).toMatchObject({ model: "seedream-4.0", ratio: "3:4" });
    // with a memory entry, missing values stay empty instead of taking the generic defaults
    expect(s).not.toHaveProperty("resolution");
  });

  it("falls back and logs when the memory text is unreadable", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem(MODEL_SETTINGS_MEMORY_KEY, "{not json");
    localStorage.setItem(LAST_USED_MODEL_KEY, "[");
    expect(createNode("n", "gen-image").settings).toMatchObject({ model: "qwen-image-edit", ratio: "1:1" });
    expect(log).toHaveBeenCalledWith("读取模型设置记忆失败:", expect.anything());
    expect(log).toHaveBeenCalledWith("读取最近使用模型失败:", expect.anything());
    log.mockRestore();
  });
});

describe("nextUniqueNodeName", () => {
  it.each<[string, string[], string]>([
    ["生成图片", [], "生成图片_1"],
    ["生成图片", ["生成图片", "生成图片_1"], "生成图片_2"],
    ["生成图片_1", ["生成图片", "生成图片_1", "生成图片_4"], "生成图片_5"],
    ["镜头3", ["镜头3", "镜头7"], "镜头8"],
    ["镜头3", [], "镜头4"],
    ["  文本  ", ["文本"], "文本_1"],
    ["   ", ["x"], ""],
    ["a.b", ["axb_9"], "a.b_1"],
  ])("%j among %j gives %j", (name, taken, expected) => {
    expect(nextUniqueNodeName(name, taken)).toBe(expected);
  });
});
