import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeScope } from "../../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../../common/modelConfig";
import { fakeScope } from "../../../test-fakes";
import { createOperations, type ScriptOperations } from "./operations";
import { currentProject, type ScriptAction } from "./projectStore";
import { MemoryStorage, testEnv } from "./testSupport";
import type { ScriptEpisode, ScriptExtraction } from "./types";
import { createWriterStore, type WriterStore } from "./writerStore";

const realSetTimeout = globalThis.setTimeout;
const pause = (ms: number) => new Promise((r) => realSetTimeout(r, ms));

let scope: FakeScope;
let writer: WriterStore;
let ops: ScriptOperations;
let alerts: string[];
let configs: ModelConfig[];

const sse = (parts: string[], extra: { delayMs?: number; hangAfterFirst?: boolean } = {}): FakeAnswer => ({
  sse: { events: parts.map((p) => ({ choices: [{ delta: { content: p } }] })), ...extra },
});
const reply = (content: string, delayMs = 0): FakeAnswer => ({ json: { choices: [{ message: { role: "assistant", content } }] }, delayMs });
const answer = (answers: FakeAnswer[]) => scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const bodies = async () => (await scope.requests()).map((r) => r.json as { model: string; stream: boolean; max_tokens: number; messages: { content: string }[] });

const project = () => currentProject(writer.store.getState().data);
const work = () => writer.store.getState().work;
const dispatch = (action: ScriptAction) => writer.dispatch(action);
const segmentDetail = { subject: "", setting: "", timeline: [], camera: "", visualStyle: "", audio: "", transition: "", narration: "" };

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  configs = [{ id: "chat-a", provider: "Relay", modelName: "", type: "Chat", key: "sk-chat", url: `${scope.endpoints.DEFAULT_BASE_URL}/` }];
  alerts = [];
  writer = createWriterStore({ storage: new MemoryStorage(), env: testEnv() });
  ops = createOperations({ writer, configs: () => configs, globalApiKey: () => "", alert: (m) => void alerts.push(m) });
  dispatch({ type: "setText", field: "outline", value: "林风在雨夜回到山门。" });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  writer.stop();
  await scope.remove();
});

/** Runs `start` under fake timers, stepping them until it settles; gives the waits asked for. */
async function withTimers(start: () => Promise<unknown>): Promise<(number | undefined)[]> {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  // Other code may hold timers of its own: read the waits from what was asked for.
  const timers = vi.spyOn(globalThis, "setTimeout");
  let done = false;
  const pending = start().finally(() => (done = true));
  while (!done) {
    await pause(5);
    if (!done && vi.getTimerCount()) await vi.advanceTimersToNextTimerAsync();
  }
  await pending;
  return timers.mock.calls.map((c) => c[1]);
}

describe("smart split", () => {
  it("retries two failed reads with their texts and waits, then stores the episodes and clears the progress after 3 s", async () => {
    await answer([{ status: 500, text: "" }, { status: 502, text: "网关错误" }, sse(['好的\n[{"index":1,"title":"雨夜","summary":"回山"},', '{"summary":"无题"}]'])]);
    const texts: string[] = [""];
    writer.store.subscribe((s) => s.work.splitProgress !== texts.at(-1) && texts.push(s.work.splitProgress));
    const waits = await withTimers(() => ops.smartSplitEpisodes(2));
    // The last wait asked for is the progress line's clearing.
    expect(waits.at(-1)).toBe(3000);
    vi.runOnlyPendingTimers();
    const first = waits.indexOf(2000);
    expect(first).toBeGreaterThanOrEqual(0);
    expect(waits.slice(first + 1)).toContain(3000);
    expect(texts.slice(1)).toEqual([
      "正在按 2 集分析大纲...", "AI 正在拆解剧情...", "读取中断，2 秒后重试 (1/2)...", "读取中断，3 秒后重试 (2/2)...", "正在解析分集结果...", "分集完成！", "",
    ]);
    expect(project().episodes.map((e) => [e.index, e.title, e.content])).toEqual([[1, "雨夜", "回山"], [2, "第2集", "无题"]]);
    expect(project().episodeCount).toBe(2);
    const [body] = await bodies();
    expect(body).toMatchObject({ model: "gemini-3-pro-preview", stream: true, max_tokens: 40000 });
    expect((await scope.requests())[0]!.headers.authorization).toBe("Bearer sk-chat");
  });

  it("fails on a stray ] after the list with the parse message and leaves the project unchanged", async () => {
    dispatch({ type: "addEpisode" });
    const before = project().episodes;
    await answer([sse(['[{"title":"甲"}]', "\n注意]"])]);
    await ops.smartSplitEpisodes(3);
    expect(work().splitProgress).toMatch(/^分集失败: .*JSON/);
    expect(project().episodes).toBe(before);
    expect(work().busyKeys.has("split")).toBe(false);
  });

  it("is cancelled at once, keeping the project, and says so", async () => {
    await answer([sse(["[", "{}]"], { hangAfterFirst: true })]);
    const run = ops.smartSplitEpisodes(2);
    await vi.waitFor(() => expect(work().splitProgress).toBe("AI 正在拆解剧情..."));
    await pause(50);
    writer.cancel("split");
    await run;
    expect(work().splitProgress).toBe("已取消");
    expect(project().episodes).toEqual([]);
  });

  it("keeps timed segments in front of new episodes, and a duration split keeps episodes in front of new segments", async () => {
    const segment = { index: 1, title: "开场", durationSeconds: 15, subject: "主", timeline: [{ timeRange: "0-15秒", description: "雨" }] };
    await answer([sse([JSON.stringify([segment])]), sse(['[{"title":"第一集"}]']), sse([JSON.stringify([segment, { title: "" }])])]);
    await ops.smartSplitByDuration(30, 15);
    expect(project()).toMatchObject({ splitMode: "duration", totalDurationSeconds: 30, segmentDurationSeconds: 15, episodeCount: 1 });
    expect(project().episodes[0]!.content).toContain("### 片段 1: 开场 (15秒)");
    await ops.smartSplitEpisodes(1);
    expect(project().episodes.map((e) => e.title)).toEqual(["开场", "第一集"]);
    await ops.smartSplitByDuration(30, 15);
    expect(project().episodes.map((e) => [e.title, e.durationSeconds])).toEqual([["第一集", undefined], ["开场", 15], ["片段2", 15]]);
    expect((await bodies())[0]!.messages[1]!.content).toContain("共 2 个可直接用于制作的视频片段");
  });

  it.each([
    ["a blank outline", () => dispatch({ type: "setText", field: "outline", value: " " }), "请先输入大纲内容"],
    ["no chat model", () => (configs = []), "请先配置 Chat 类型的 AI 模型"],
    ["no key", () => (configs = [{ ...configs[0]!, key: "" }]), "请先配置 API Key"],
  ])("stops with an alert on %s", async (_name, arrange, alert) => {
    arrange();
    await ops.smartSplitEpisodes(2);
    expect(alerts).toEqual([alert]);
    expect(await scope.requests()).toEqual([]);
  });
});

describe("episode scripts", () => {
  const withEpisode = (fields: Partial<ScriptEpisode>) => {
    dispatch({ type: "addEpisode" });
    const id = project().episodes[0]!.id;
    dispatch({ type: "updateEpisode", id, fields });
    return id;
  };

  it("streams an expanded script into a draft, then stores it with its scenes in one project-list write", async () => {
    const id = withEpisode({ content: "概要" });
    writer.start();
    const writesBefore = writer.projectWrites();
    await answer([sse(["SCENE 1\n【景别】中景\n", "△ 雨。\nSCENE 2\n【人物】林风"], { delayMs: 30 })]);
    const drafts: string[] = [];
    writer.store.subscribe((s) => {
      const d = s.work.episodeDrafts[id];
      if (d && d !== drafts.at(-1)) drafts.push(d);
    });
    await ops.generateEpisodeScript(id);
    expect(drafts).toEqual(["SCENE 1\n【景别】中景\n", "SCENE 1\n【景别】中景\n△ 雨。\nSCENE 2\n【人物】林风"]);
    const episode = project().episodes[0]!;
    expect(episode.content).toBe("概要");
    expect(episode.scenes?.map((s) => [s.sceneNumber, s.shotSize, s.characters])).toEqual([[1, "中景", ""], [2, "", "林风"]]);
    expect(work().episodeDrafts).toEqual({});
    expect(writer.projectWrites() - writesBefore).toBe(1);
  });

  it.each([
    ["expand mode keeps the old script and scenes", { content: "概要", expandedScript: "旧剧本", scenes: [] }],
    ["full mode keeps the summary", { content: "概要", segmentDetail }],
  ])("on an error %s and tells the failure", async (_name, fields) => {
    const id = withEpisode(fields);
    await answer([{ status: 500, text: "模型过载" }]);
    await ops.generateEpisodeScript(id);
    expect(project().episodes[0]).toMatchObject(fields);
    expect(work().notices.map((n) => n.message)).toEqual(["生成剧本失败: 模型过载"]);
    expect(work().busyKeys.size).toBe(0);
  });

  it("runs beside an extraction: stopping the episode keeps its text so far and leaves the extraction running", async () => {
    const id = withEpisode({ content: "概要" });
    await answer([sse(["SCENE 1\n部分", "不会到达"], { hangAfterFirst: true }), reply('{"characters":[{"id":"char_1","name":"林风"}]}', 400)]);
    const episode = ops.generateEpisodeScript(id);
    await vi.waitFor(() => expect(work().episodeDrafts[id]).toBe("SCENE 1\n部分"));
    const extraction = ops.extractCharactersScenesProps();
    await vi.waitFor(async () => expect(await scope.requests()).toHaveLength(2));
    expect([...work().busyKeys].sort()).toEqual(["episode:" + id, "extraction"]);
    writer.cancel(`episode:${id}`);
    await episode;
    expect(project().episodes[0]!.expandedScript).toBe("SCENE 1\n部分");
    expect(work().busyKeys.has("extraction")).toBe(true);
    await extraction;
    expect(work().extractProgress).toBe("提取完成！1 个角色 · 0 个场景 · 0 个道具");
    expect(project().extraction?.characters.map((c) => c.name)).toEqual(["林风"]);
  });
});

describe("extraction", () => {
  const previous: ScriptExtraction = { characters: [{ id: "char_1", name: "林风", role: "主角", description: "", visualPrompt: "" }], scenes: [], props: [] };

  it("stores the chosen style at once, cuts the outline at 8,000 characters and keeps the last extraction on an unreadable answer", async () => {
    dispatch({ type: "setText", field: "outline", value: "字".repeat(9000) });
    dispatch({ type: "patchProject", projectId: project().id, patch: () => ({ extraction: previous }) });
    await answer([reply("抱歉，无法提取")]);
    await ops.extractCharactersScenesProps("film_noir");
    expect(project().extractionArtStyle).toBe("film_noir");
    expect(project().extraction).toEqual(previous);
    expect(work().extractProgress).toMatch(/^提取失败: /);
    const [body] = await bodies();
    expect(body).toMatchObject({ stream: false, max_tokens: 16000 });
    expect(body!.messages[0]!.content).toContain("1940s film noir");
    expect(body!.messages[1]!.content.match(/字/g)).toHaveLength(8000);
  });

  it("merges a single item into its list under a new id when its id is taken", async () => {
    dispatch({ type: "patchProject", projectId: project().id, patch: () => ({ extraction: previous }) });
    await answer([reply('{"characters":[{"id":"char_1","name":"林风·少年"}],"scenes":[{"id":"x","name":"不该合并"}]}')]);
    await ops.extractCharactersScenesPropsManual("auto", "character", "林风");
    const characters = project().extraction!.characters;
    expect(characters.map((c) => c.name)).toEqual(["林风", "林风·少年"]);
    expect(characters[1]!.id).toMatch(/^manual_1000_[0-9a-z]+$/);
    expect(project().extraction!.scenes).toEqual([]);
    expect(work().extractProgress).toBe("已添加 1 个角色：「林风」");
    expect((await bodies())[0]!.max_tokens).toBe(8000);
  });
});

describe("concept prompts", () => {
  const withScene = () => {
    dispatch({ type: "addEpisode" });
    const id = project().episodes[0]!.id;
    const scene = { sceneNumber: 2, shotSize: "", location: "", characters: "", content: "雨夜", conceptPrompt: "旧25", conceptPrompt4: "旧4" };
    dispatch({ type: "updateEpisode", id, fields: { scenes: [scene] } });
    return id;
  };

  it.each([
    ["no style: the pencil default", undefined, { pencil: true, styleLines: false }],
    ["a known style: its lines", "style_ink", { pencil: false, styleLines: true }],
    ["a style naming no tag: neither", "custom_gone", { pencil: false, styleLines: false }],
  ])("grid 9 fills only its own field; %s", async (_name, styleId, expected) => {
    const id = withScene();
    await answer([reply('```json\n{"emotionTone":"压抑","conceptPrompt":"九格"}\n```')]);
    await ops.generateSceneConceptArt(id, 2, styleId, 9);
    expect(project().episodes[0]!.scenes![0]).toMatchObject({ conceptPrompt9: "九格", emotionTone: "压抑", conceptPrompt: "旧25", conceptPrompt4: "旧4" });
    const [body] = await bodies();
    expect(body).toMatchObject({ stream: false, max_tokens: 4000 });
    expect(body!.messages[0]!.content.includes("默认风格为纯黑白灰铅笔素描草图风格。")).toBe(expected.pencil);
    expect(body!.messages[1]!.content.includes("**用户选择的概念图风格**：水墨国风")).toBe(expected.styleLines);
    expect(work().generatingConceptKeys.size).toBe(0);
  });

  it("keeps one busy mark per request: the first to end removes only its own", async () => {
    const id = withScene();
    await answer([reply('{"conceptPrompt":"慢"}', 300), reply('{"conceptPrompt":"快"}')]);
    const slow = ops.generateSceneConceptArt(id, 2, "auto", 4);
    await vi.waitFor(async () => expect(await scope.requests()).toHaveLength(1));
    await ops.generateSceneConceptArt(id, 2, "auto", 6);
    expect([...work().generatingConceptKeys]).toEqual([`${id}__2__4`]);
    await slow;
    expect(work().generatingConceptKeys.size).toBe(0);
    expect(project().episodes[0]!.scenes![0]).toMatchObject({ conceptPrompt4: "慢", conceptPrompt6: "快" });
  });

  it("changes nothing on an answer without JSON", async () => {
    const id = withScene();
    const before = project().episodes;
    await answer([reply("无法生成")]);
    await ops.generateSceneConceptArt(id, 2, "auto", 4);
    expect(project().episodes).toBe(before);
  });
});

describe("style assistant", () => {
  it("gives a label and prompt, and none on a failed request", async () => {
    await answer([reply('{"prompt":"neon, rain"}'), { status: 500, text: "x" }]);
    expect(await ops.generateStyleWithAI("雨夜霓虹")).toEqual({ label: "自定义", prompt: "neon, rain" });
    expect(await ops.generateStyleWithAI("雨夜霓虹")).toBeNull();
    expect(work().isGeneratingStyle).toBe(false);
  });
});
