import { fakeScope } from "../../test-fakes";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import type { ModelConfig } from "../../common/modelConfig";
import type { LibraryEntry } from "../../editor/types";
import { CHARACTER_FILTER_PROMPTS, spanAccepted, spanLabel, withWhiteBackground } from "./characterScene";
import { runCharacterImage, runCharacterVideo, runCreateCharacter } from "./characterSceneRuns";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL.replace(/\/+$/, "");

const entry = (id: string, type: ModelConfig["type"], key = "", modelName = id): ModelConfig => ({ id, provider: id, modelName, type, key, url: BASE });
const rec = (id: string, type: string, settings: Record<string, unknown> = {}, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 400, height: 400, content: "", prompt: "", settings, nodeName: id, ...extra,
});

/** A small document whose writes land in place, as the store's would. */
function documentOf(nodes: NodeRecord[], connections: ConnectionRecord[] = []) {
  const doc = { nodes, connections };
  const writes: Partial<NodeRecord>[] = [];
  const updateNode = (id: string, patch: Partial<NodeRecord>) => {
    writes.push(patch);
    doc.nodes = doc.nodes.map((n) => (n.id === id ? { ...n, ...patch } : n));
  };
  const alerts: string[] = [];
  return { doc, writes, alerts, updateNode, document: () => doc, alert: (m: string) => void alerts.push(m) };
}

describe("the 1–3 s span, counted in tenths", () => {
  test.each([
    [1.0, 4.5, false], [1.4, 4.4, true], [1.0, 4.0, true], [1.0, 2.0, true], [0.5, 1.4, false], [2, 1, false], [1.1, 4.1, true], [0, 3.1, false],
  ])("%s to %s accepted: %s", (start, end, accepted) => {
    expect(spanAccepted(start, end)).toBe(accepted);
  });

  test("a float sum that overshoots 3 still reads as 3.0", () => {
    expect(4.4 - 1.4).toBeGreaterThan(3);
    expect(spanLabel(1.4, 4.4)).toBe("3.0");
  });
});

describe("the white background rule", () => {
  test.each([
    ["a girl", "character", "qwen-image-edit", "a girl，纯白色背景"],
    ["少女，白色背景", "character", "qwen-image-edit", "少女，白色背景"],
    ["girl, white background", "character", "gpt-image", "girl, white background"],
    ["a girl", "character", "mj-v7", "a girl"],
    ["a girl", "character", "Midjourney-v6", "a girl"],
    ["a castle", "scene", "qwen-image-edit", "a castle"],
  ] as const)("%s (%s, %s)", (prompt, kind, model, expected) => {
    expect(withWhiteBackground(prompt, kind, model)).toBe(expected);
  });
});

describe("the picture run", () => {
  const CHAT = "/v1/chat/completions";
  beforeEach(async () => {
    await fakeScope.clearRequests();
  });
  const chatHits = async () => (await fakeScope.requests()).filter((r) => r.method === "POST" && r.path === CHAT);

  function setUp(model: string, configs: ModelConfig[], type = "generate-character-image") {
    const d = documentOf(
      [rec("img", type, { model, prompt: " 她穿红裙 " }), rec("t1", "text-node", { text: "站在雨中" })],
      [{ id: "c1", from: "t1", to: "img" }],
    );
    const generate = vi.fn(async (_node: NodeRecord) => {});
    return { d, generate, run: () => runCharacterImage({ nodeId: "img", ...d, apiConfigs: configs, globalApiKey: "sk-global", generate }) };
  }

  test("cleans by the chat model, appends the white background and hands the engine the result", async () => {
    await fakeScope.script({ family: "relay", method: "POST", path: CHAT, answers: [{ json: { choices: [{ message: { content: " 全身视角，红裙少女 " } }] } }] });
    const { d, generate, run } = setUp("qwen-image-edit", [entry("gpt-4o-mini", "Chat", "sk-chat", "gpt-4o-mini-2024"), entry("qwen-image-edit", "Image")]);
    await run();
    const [hit] = await chatHits();
    expect(hit?.headers.authorization).toBe("Bearer sk-chat");
    expect(hit?.json).toEqual({
      model: "gpt-4o-mini-2024",
      messages: [{ role: "system", content: CHARACTER_FILTER_PROMPTS.other.character }, { role: "user", content: "她穿红裙\n\n站在雨中" }],
      temperature: 0.3,
    });
    expect(hit?.body).not.toContain("sk-");
    const sent = generate.mock.calls[0]?.[0];
    expect(sent?.prompt).toBe("全身视角，红裙少女，纯白色背景");
    expect(sent?.settings).toMatchObject({ model: "qwen-image-edit", ratio: "16:9", prompt: "全身视角，红裙少女，纯白色背景" });
    expect(d.doc.nodes[0]).toMatchObject({ isGenerating: true, prompt: "全身视角，红裙少女，纯白色背景" });
  });

  test("a Midjourney scene uses its own system text and gets no background", async () => {
    await fakeScope.script({ family: "relay", method: "POST", path: CHAT, answers: [{ json: { choices: [{ message: { content: "castle, fog" } }] } }] });
    const { generate, run } = setUp("mj-v7", [entry("gpt-4o", "Chat"), entry("mj-v7", "Image", "sk-mj")], "generate-scene-image");
    await run();
    const [hit] = await chatHits();
    // The chat entry has no key of its own: the global one is used.
    expect(hit?.headers.authorization).toBe("Bearer sk-global");
    expect((hit?.json as { messages: { content: string }[] }).messages[0]?.content).toBe(CHARACTER_FILTER_PROMPTS.midjourney.scene);
    expect(generate.mock.calls[0]?.[0].prompt).toBe("castle, fog");
  });

  test.each([
    ["no chat model in the catalog", [entry("qwen-image-edit", "Image", "sk-img")], undefined, 0],
    ["a failing chat reply", [entry("gpt-4o", "Chat", "sk-chat"), entry("qwen-image-edit", "Image")], { status: 500, text: "boom" }, 1],
  ])("%s keeps the merged prompt", async (_what, configs, answer, hits) => {
    if (answer) await fakeScope.script({ family: "relay", method: "POST", path: CHAT, answers: [answer] });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { generate, run } = setUp("qwen-image-edit", configs);
    await run();
    expect(await chatHits()).toHaveLength(hits);
    expect(generate.mock.calls[0]?.[0].prompt).toBe("她穿红裙\n\n站在雨中，纯白色背景");
    if (hits > 0) expect(warn).toHaveBeenCalledWith("提示词处理失败，使用原始提示词:", expect.anything());
    warn.mockRestore();
  });

  test.each([
    ["an empty prompt", { prompt: "" }, [entry("qwen-image-edit", "Image")], "sk", "请先输入提示词或连接上游文字节点/Agent节点"],
    ["a model not in the catalog", {}, [], "sk", "请先选择模型"],
    ["no key", {}, [entry("qwen-image-edit", "Image")], "", "请先配置API Key"],
  ])("%s alerts and writes nothing", async (_what, settings, configs, key, text) => {
    const d = documentOf([rec("img", "generate-character-image", { model: "qwen-image-edit", prompt: "x", ...settings })]);
    const generate = vi.fn(async () => {});
    await runCharacterImage({ nodeId: "img", ...d, apiConfigs: configs, globalApiKey: key, generate });
    expect(d.alerts).toEqual([text]);
    expect(d.writes).toEqual([]);
    expect(generate).not.toHaveBeenCalled();
  });

  test("an engine failure clears the run and alerts its message", async () => {
    const d = documentOf([rec("img", "generate-scene-image", { model: "qwen-image-edit", prompt: "x" })]);
    const generate = vi.fn(async () => Promise.reject(new Error("额度不足")));
    await runCharacterImage({ nodeId: "img", ...d, apiConfigs: [entry("qwen-image-edit", "Image", "k")], globalApiKey: "", generate });
    expect(d.doc.nodes[0]).toMatchObject({ isGenerating: false, progress: 0, settings: { error: "额度不足" } });
    expect(d.alerts).toEqual(["生成失败: 额度不足"]);
  });
});

test("a video node without connected media runs with its description's references", async () => {
  const d = documentOf(
    [rec("desc", "character-description", { prompt: "红裙少女转身", referenceImages: ["https://x/a.png"] }), rec("vid", "generate-character-video", {})],
    [{ id: "c1", from: "desc", to: "vid", inputType: "description" }],
  );
  const generate = vi.fn(async (_node: NodeRecord) => {});
  await runCharacterVideo({
    nodeId: "vid", ...d, apiConfigs: [entry("sora-2", "Video", "k")], globalApiKey: "", generate, getDefaultDurationForModel: () => "10s",
    isGrokVideoModel: () => false, grokRatios: ["3:2"],
  });
  expect(d.alerts).toEqual([]);
  expect(generate.mock.calls[0]?.[0]).toMatchObject({
    prompt: "红裙少女转身", settings: { model: "sora-2", duration: "10s", ratio: "16:9", videoPrompt: "红裙少女转身", referenceImages: ["https://x/a.png"] },
  });
});

describe("character creation", () => {
  const CHARACTERS = "/sora/v1/characters";
  const VIDEO = "https://cdn.example/v.mp4";
  function setUp(settings: Record<string, unknown>, type = "create-character", configs = [entry("sora-2", "Video", "sk-sora")]) {
    const d = documentOf([rec("vid", "generate-character-video", { videoUrl: VIDEO }), rec("cc", type, { name: "小红", startSecond: 1.4, endSecond: 4.4, ...settings })], [
      { id: "c1", from: "vid", to: "cc" },
    ]);
    let library: LibraryEntry[] = [{ id: "old", name: "旧" }];
    const progress: unknown[] = [];
    const updateNode = (id: string, patch: Partial<NodeRecord>) => {
      if (patch.settings && "createProgress" in patch.settings) progress.push(patch.settings.createProgress);
      d.updateNode(id, patch);
    };
    const run = () =>
      runCreateCharacter({
        nodeId: "cc", ...d, updateNode, apiConfigs: configs, globalApiKey: "", settle: async () => {},
        setCharacterLibrary: (u) => void (library = typeof u === "function" ? u(library) : u),
      });
    return { d, run, progress, library: () => library };
  }
  beforeEach(async () => {
    await fakeScope.clearRequests();
  });

  test("posts the span, reports 10 50 90 100 and appends the entry", async () => {
    await fakeScope.script({
      family: "relay", method: "POST", path: CHARACTERS,
      answers: [{ json: { id: "ch_1", username: "xiaohong.sora", profile_picture_url: `${fakeScope.origin}/media/image.png`, permalink: "https://sora/p/1" } }],
    });
    const { d, run, progress, library } = setUp({});
    await run();
    const [hit] = (await fakeScope.requests()).filter((r) => r.path === CHARACTERS);
    expect(hit?.headers.authorization).toBe("Bearer sk-sora");
    expect(hit?.json).toEqual({ url: VIDEO, timestamps: "1.4,4.4" });
    expect(progress).toEqual([10, 50, 90, 100, 0]);
    const added = library()[1] as Record<string, string>;
    expect(added).toMatchObject({ id: "ch_1", name: "xiaohong.sora", description: "https://sora/p/1" });
    expect(added.imageUrl).toMatch(/^data:image\/png;base64,/);
    expect(d.doc.nodes[1]?.settings).toMatchObject({ isCreating: false, createProgress: 0, createError: null });
    expect(d.alerts).toEqual(['角色 "xiaohong.sora" 创建成功！已添加到Sora角色库']);
  });

  test("a picture that cannot be fetched is kept as its address", async () => {
    const missing = `${fakeScope.origin}/media/missing.png`;
    await fakeScope.script({ family: "relay", method: "POST", path: CHARACTERS, answers: [{ json: { id: 7, username: "u7", profile_picture_url: missing } }] });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { run, library } = setUp({ startSecond: 1, endSecond: 4 });
    await run();
    expect(library()[1]).toEqual({ id: "7", name: "u7", imageUrl: missing, description: "" });
    expect(warn).toHaveBeenCalledWith("[CreateCharacter] 角色头像下载失败，保留原地址:", expect.anything());
    warn.mockRestore();
  });

  test.each([
    ["a refusal", { status: 400, text: "bad span" }, "API错误 (400): bad span"],
    ["a reply without username", { json: { id: "ch_2" } }, "返回数据缺少 id 或 username"],
  ])("%s keeps the node usable and shows the error", async (_what, answer, message) => {
    await fakeScope.script({ family: "relay", method: "POST", path: CHARACTERS, answers: [answer] });
    const { d, run, library } = setUp({});
    await run();
    expect(library()).toHaveLength(1);
    expect(d.doc.nodes[1]?.settings).toMatchObject({ isCreating: false, createProgress: 0, createError: message });
    expect(d.alerts).toEqual([`创建角色失败: ${message}`]);
  });

  test.each([
    ["a blank name", {}, { name: "  " }, "create-character", "请填写角色名称"],
    ["a scene without a name", {}, { name: "" }, "create-scene", "请填写场景名称"],
    ["a scene", {}, {}, "create-scene", "场景创建功能待实现"],
    ["a span of 3.5 s", {}, { startSecond: 1, endSecond: 4.5 }, "create-character", "时间范围必须在 1-3 秒之间"],
  ])("%s only alerts", async (_what, _x, settings, type, text) => {
    const { d, run } = setUp(settings, type);
    await run();
    expect(d.alerts).toEqual([text]);
    expect(d.writes).toEqual([]);
    expect((await fakeScope.requests()).filter((r) => r.path === CHARACTERS)).toEqual([]);
  });

  test.each([
    ["no Sora entry", [entry("veo3", "Video", "k")], "未找到 Sora 2 模型配置，请先在设置中配置 Sora 2 或 Sora 2 Pro"],
    ["no key", [entry("sora-2-pro", "Video")], "请先配置 API Key"],
  ])("%s alerts", async (_what, configs, text) => {
    const { d, run } = setUp({}, "create-character", configs);
    await run();
    expect(d.alerts).toEqual([text]);
  });
});
