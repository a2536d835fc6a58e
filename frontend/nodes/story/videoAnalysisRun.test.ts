import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { ApiConfigStore } from "../../generation/apiConfigStore";
import { until } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";
import type { StoryboardShot } from "../storyboard-node/shots";
import { ANALYSIS_TIMEOUT, createVideoAnalysis, EMPTY_ANSWER, IMAGE_WITHOUT_VIDEO, NO_KEY, NO_VIDEO_SOURCE } from "./videoAnalysisRun";

// jsdom cannot open videos; the uploader's metadata step (it only logs) is the real page's.
vi.mock("../../media/mediaHelpers", async (actual) => ({
  ...(await actual<typeof import("../../media/mediaHelpers")>()),
  readVideoMetadata: vi.fn(async () => ({ duration: 3, width: 640, height: 360 })),
}));

const RELAY = fakeScope.endpoints.DEFAULT_BASE_URL;
const KEY = "sk-video-analysis";
const CLIP = `${RELAY}/files/clip.mp4`;
const UPLOADED = "https://cdn.example.test/uploaded.mp4";

let store: EditorStore;
let configs: ApiConfigStore;
let alerts: string[];
let settingsOpened: number;

const chat = (over: Partial<ModelConfig> = {}): ModelConfig => ({ id: "gemini-3-pro", provider: "Google", modelName: "gemini-3-pro-preview", type: "Chat", key: KEY, url: "", ...over });
const analyzer: NodeRecord = { id: "va", type: "video-analyze", x: 100, y: 50, width: 400, height: 500, content: "", prompt: "", nodeName: "视频分析_1", settings: {} };
const videoInput = (content: string, type = "video-input"): NodeRecord => ({
  id: "vi", type, x: 0, y: 0, width: 360, height: 420, content, prompt: "", nodeName: "clip", videoFileName: "clip.mp4", settings: {},
});

function setUp(source: NodeRecord | null, entries: ModelConfig[] = [chat()]) {
  store.getState().setNodes(source ? [source, analyzer] : [analyzer]);
  store.getState().setConnections(source ? [{ id: "c1", from: source.id, to: analyzer.id }] : []);
  configs.configs = entries;
  configs.globalApiKey = "";
  return createVideoAnalysis({
    store, apiConfigs: () => entries, configStore: configs, openSettings: () => settingsOpened++, alert: (t) => alerts.push(t), now: () => 1700, timeoutMs: 1500,
  });
}

const node = (id = "va") => store.getState().nodes.find((n) => n.id === id)!;
const reply = (content: string): FakeAnswer => ({ json: { choices: [{ message: { content } }] } });
const scriptChat = (answer: FakeAnswer) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [answer] });

const threeScenes = "```json\n" + JSON.stringify({
  voiceover_script: [{ time_range: "0-9", text: "欢迎来到王国" }],
  scenes: [1, 2, 3].map((i) => ({
    scene_id: i, time_range: `${i * 3 - 3}-${i * 3}`,
    visual_analysis: { camera_movement: `运镜${i}`, subject_dynamics: `动作${i}`, atmosphere: `氛围${i}` }, prompts: { mj_prompt: `mj ${i}`, jimeng_prompt: `即梦 ${i}` },
  })),
}) + "\n```";

beforeEach(async () => {
  store = createEditorStore({ storage: null });
  configs = new ApiConfigStore();
  alerts = [];
  settingsOpened = 0;
  await fakeScope.clearRequests();
  await fakeScope.script({ family: "relay", method: "GET", path: "/files/clip.mp4", answers: [{ base64: "AAAAIGZ0eXBpc29t", headers: { "Content-Type": "video/mp4" } }] });
  await fakeScope.script({ family: "relay", method: "POST", path: "/v1/uploads", answers: [{ json: { url: UPLOADED } }] });
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("whole-video analysis", () => {
  it("uploads to and asks the default relay when the entry has no url, then adds a storyboard of three draft shots", async () => {
    await scriptChat(reply(threeScenes));
    await setUp(videoInput(CLIP)).handleAutoVideoAnalysis("va");

    const asked = (await fakeScope.requests()).filter((r) => r.method === "POST");
    expect(asked.map((r) => [r.family, r.path, r.headers.authorization])).toEqual([
      ["relay", "/v1/uploads", `Bearer ${KEY}`],
      ["relay", "/v1/chat/completions", `Bearer ${KEY}`],
    ]);
    expect(asked[0]!.parts.map((p) => [p.name, p.filename, p.contentType])).toEqual([["file", "clip.mp4", "video/mp4"]]);
    const body = asked[1]!.json as { model: string; stream: boolean; messages: { role: string; content: unknown }[] };
    expect([body.model, body.stream, body.messages.map((m) => m.role)]).toEqual(["gemini-3-pro-preview", false, ["system", "user"]]);
    expect(body.messages[1]!.content).toEqual([
      { type: "text", text: "请分析这段视频。请严格按JSON格式输出拆解报告。" },
      { type: "image_url", image_url: { url: UPLOADED } },
    ]);

    expect(node()).toMatchObject({ isGenerating: false, errorMsg: "", settings: { voiceoverResults: [{ time_range: "0-9", text: "欢迎来到王国" }] } });
    expect(node().analysisResults).toHaveLength(3);
    await until(() => store.getState().nodes.length === 3);
    const board = store.getState().nodes[2]!;
    expect(board).toMatchObject({ id: "node-storyboard-1700", type: "storyboard-node", x: 600, y: 50, width: 600, height: 500 });
    expect(board.settings.projectTitle).toBe("AI 拆解结果");
    const shots = board.settings.shots as StoryboardShot[];
    expect(shots.map((s) => [s.id, s.scene_index, s.prompt, s.status, s.tags])).toEqual([1, 2, 3].map((i) => [`shot-1700-${i - 1}`, i, `mj ${i}`, "draft", [`氛围${i}`, `运镜${i}`]]));
    expect(store.getState().connections.at(-1)).toEqual({ id: "conn-1700", from: "va", to: board.id });
  });

  it("sends the custom prompt, the model's own base and, when the upload fails, the video inline", async () => {
    await fakeScope.script({ family: "relay", method: "POST", path: "/*", answers: [{ status: 500, text: "no uploads here" }] });
    await scriptChat(reply("{}"));
    const run = setUp(videoInput(CLIP), [chat({ id: "mine", url: `${RELAY}//`, key: "", modelName: "" })]);
    configs.globalApiKey = "sk-global";
    store.getState().updateNode("va", { settings: { chatModel: "mine", customAnalysisPrompt: "  节奏要快  " } });
    await run.handleAutoVideoAnalysis("va");

    const chatAsk = (await fakeScope.requests()).find((r) => r.path === "/v1/chat/completions")!;
    const body = chatAsk.json as { model: string; messages: { content: { text?: string; image_url?: { url: string } }[] }[] };
    expect([chatAsk.headers.authorization, body.model]).toEqual(["Bearer sk-global", "mine"]);
    expect(body.messages[1]!.content[0]!.text).toBe("节奏要快\n\n请基于上述要求拆解该视频，并严格按JSON格式输出拆解报告。");
    expect(body.messages[1]!.content[1]!.image_url!.url).toMatch(/^data:video\/mp4;base64,/);
    // No scenes: no storyboard.
    expect(node()).toMatchObject({ isGenerating: false, analysisResults: [] });
  });

  it.each([
    ["a 500 with its text", { status: 500, text: "upstream broke" }, "upstream broke"],
    ["an empty answer", reply(""), EMPTY_ANSWER],
    ["an answer that is no JSON", reply("我看不了视频"), "解析 AI 响应失败: "],
    ["a reply that never comes", { hang: true }, ANALYSIS_TIMEOUT],
  ] as [string, FakeAnswer, string][])("fails on %s, keeps the node usable and adds nothing", async (_, answer, message) => {
    await scriptChat(answer);
    await setUp(videoInput(CLIP)).handleAutoVideoAnalysis("va");
    expect(node().isGenerating).toBe(false);
    expect(node().errorMsg).toContain(message);
    expect(store.getState().nodes).toHaveLength(2);
  });

  it("stops before any request without a video, without video content or without a key", async () => {
    const cases: [NodeRecord | null, ModelConfig[], string, number][] = [
      [null, [chat()], NO_VIDEO_SOURCE, 0],
      [videoInput("https://example.test/clip.ogg", "input-image"), [chat()], IMAGE_WITHOUT_VIDEO, 0],
      [videoInput(CLIP), [chat({ key: "" })], NO_KEY, 1],
    ];
    for (const [source, entries, text, opened] of cases) {
      alerts = [];
      settingsOpened = 0;
      await setUp(source, entries).handleAutoVideoAnalysis("va");
      expect([alerts, settingsOpened, node().isGenerating]).toEqual([[text], opened, false]);
    }
    expect((await fakeScope.requests()).filter((r) => r.method === "POST")).toEqual([]);
  });
});
