import { setTimeout as realSleep } from "node:timers/promises";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useStore } from "zustand";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import { scriptSunoExtras } from "../../../e2e/fakes/suno.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { useGeneration } from "../../generation/useGeneration";
import { freshIndexedDb } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";
import { GenMusicNode } from "./GenMusicNode";

let scope: FakeScope;
let store: EditorStore;
let alerts: string[];

beforeEach(async () => {
  freshIndexedDb();
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  await scope.remove();
});

const musicNode = (settings: Record<string, unknown> = {}, prompt = ""): NodeRecord => ({
  id: "m", type: "gen-music", x: 0, y: 0, width: 350, height: 700, content: "", prompt, nodeName: "Music", settings,
});
const suno = (over: Partial<ModelConfig> = {}): ModelConfig => ({
  id: "suno-any", provider: "Suno", modelName: "suno", type: "Music", key: "sk-suno", url: scope.endpoints.DEFAULT_BASE_URL, ...over,
});
const get = () => store.getState().nodes[0] as NodeRecord;

function Live() {
  const { node } = useNode("m");
  return node ? <GenMusicNode node={node} isDark renderQuality="high" /> : null;
}

/** The body under the real engine, so runs reach the fake relay. */
function Engine({ configs, engineConfigs = configs }: { configs: ModelConfig[]; engineConfigs?: ModelConfig[] }) {
  const nodes = useStore(store, (s) => s.nodes);
  const s = store.getState();
  let n = 0;
  const engine = useGeneration({
    apiConfigs: engineConfigs, globalApiKey: "", connections: [], nodes, nodesMap: new Map(nodes.map((x) => [x.id, x])),
    updateNode: s.updateNode, updateNodeSettings: s.updateNodeSettings, setHistory: s.setHistory,
    getConnectedInputImages: () => [], getConnectedImageForInput: () => null, generateId: () => `run-${++n}`,
    getLatest: () => ({ nodes: store.getState().nodes, connections: store.getState().connections }), pause: () => Promise.resolve(),
  });
  const services = { apiConfigs: configs, globalApiKey: "", generate: engine.generate, continueMusic: engine.continueMusic } as unknown as FrameServices;
  return <FrameServicesContext.Provider value={services}><Live /></FrameServicesContext.Provider>;
}

function mount(n: NodeRecord, services: Partial<FrameServices> | { engine: ModelConfig[]; engineOwn?: ModelConfig[] }) {
  store.getState().setNodes([n]);
  const body = "engine" in services ? <Engine configs={services.engine} engineConfigs={services.engineOwn} /> : (
    <FrameServicesContext.Provider value={services as FrameServices}><Live /></FrameServicesContext.Provider>
  );
  return render(<EditorStoreContext.Provider value={store}>{body}</EditorStoreContext.Provider>);
}

describe("music node form", () => {
  it("saves the description 50 ms after the last keystroke, on blur and on unmount", () => {
    vi.useFakeTimers();
    const view = mount(musicNode(), {});
    const field = screen.getByPlaceholderText("例如：一首轻快的夏日城市流行乐");
    fireEvent.change(field, { target: { value: "a" } });
    act(() => void vi.advanceTimersByTime(30));
    fireEvent.change(field, { target: { value: "ab" } });
    act(() => void vi.advanceTimersByTime(49));
    expect(get().prompt).toBe("");
    act(() => void vi.advanceTimersByTime(1));
    expect(get().prompt).toBe("ab");
    fireEvent.change(field, { target: { value: "abc" } });
    fireEvent.blur(field);
    expect(get().prompt).toBe("abc");
    fireEvent.change(field, { target: { value: "abcd" } });
    view.unmount();
    expect(get().prompt).toBe("abcd");
  });

  it("takes an outside change of the lyrics but keeps its own saves", () => {
    vi.useFakeTimers();
    mount(musicNode({ mode: "custom", lyrics: "old" }), {});
    const field = screen.getByLabelText("歌词") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "mine" } });
    act(() => void vi.advanceTimersByTime(50));
    expect(get().settings.lyrics).toBe("mine");
    fireEvent.change(field, { target: { value: "mine, more" } });
    expect(field.value).toBe("mine, more");
    act(() => store.getState().updateNodeSettings("m", { lyrics: "from elsewhere" }));
    expect(field.value).toBe("from elsewhere");
    act(() => void vi.advanceTimersByTime(100));
    expect(get().settings.lyrics).toBe("from elsewhere");
    // A save of another input carries the field's text and does not reset it.
    fireEvent.change(field, { target: { value: "typed" } });
    fireEvent.change(screen.getByPlaceholderText("音乐标题"), { target: { value: "T" } });
    expect(get().settings).toMatchObject({ lyrics: "typed", title: "T" });
    expect(field.value).toBe("typed");
  });

  it("adds a genre chip once, after the typed tags", () => {
    mount(musicNode({ tags: "pop" }), {});
    fireEvent.click(screen.getByRole("button", { name: "Rock" }));
    fireEvent.click(screen.getByRole("button", { name: "Rock" }));
    expect(get().settings.tags).toBe("pop, Rock");
    expect(screen.getAllByRole("button").map((b) => b.textContent).filter((t) => t && /^[A-Z]/.test(t))).toEqual([
      "Pop", "Rock", "Electronic", "Cinematic", "Jazz", "Classical", "Hip-Hop", "Country", "R&B", "Folk",
    ]);
  });

  it.each([
    ["inspiration", {}, "请输入音乐描述"],
    ["custom", { mode: "custom" }, "请输入歌词"],
    ["instrumental custom", { mode: "custom", isInstrumental: true }, "请输入歌词"],
  ])("refuses a %s run without text and saves nothing", (_name, settings, message) => {
    const generate = vi.fn(() => Promise.resolve());
    mount(musicNode(settings), { generate });
    const before = get();
    fireEvent.click(screen.getByRole("button", { name: "运行" }));
    expect(alerts).toEqual([message]);
    expect(generate).not.toHaveBeenCalled();
    expect(get()).toBe(before);
  });

  it("hands lyrics typed in extend mode to the engine, continuing the generated clip", async () => {
    const generate = vi.fn<(n: NodeRecord) => Promise<void>>(() => Promise.resolve());
    mount(musicNode({ mode: "extend", clipId: "c0" }), { generate });
    fireEvent.change(screen.getByLabelText("歌词"), { target: { value: "[Verse] more" } });
    fireEvent.click(screen.getByRole("button", { name: "续写音乐" }));
    await waitFor(() => expect(generate).toHaveBeenCalledOnce());
    expect(generate.mock.calls[0]?.[0].settings).toMatchObject({ mode: "extend", lyrics: "[Verse] more", continueClipId: "c0", continueAt: 0 });
  });
});

const result = { audioUrl: "https://cdn.test/first.mp3", clipId: "c1", model: "suno-v4.5", title: "Sea" };
const finishedTask = (taskId: string) => scope.script({
  family: "relay", method: "GET", path: `/suno/fetch/${taskId}`, answers: [
    { json: { data: { status: "IN_PROGRESS", progress: "40%" } } },
    { json: { data: { status: "complete", progress: "100%", data: [
      { id: "c2", status: "complete", title: "Sea (extended)", audio_url: `${scope.endpoints.DEFAULT_BASE_URL}/c2.mp3`, duration: 90, metadata: { prompt: "calm sea" } },
    ] } } },
  ],
});

async function continueFrom(second: string) {
  fireEvent.click(screen.getByRole("button", { name: "续写" }));
  const panel = await screen.findByTestId("continuation-panel");
  fireEvent.change(panel.querySelector("input[type=number]") as HTMLInputElement, { target: { value: second } });
  fireEvent.click(screen.getByRole("button", { name: "确认" }));
}

describe("music node continuation", () => {
  it("submits once, then the engine polls that task to its song and completes its history item", async () => {
    await scriptSunoExtras(scope, { taskId: "ext-1" });
    await finishedTask("ext-1");
    mount(musicNode(result, "calm sea"), { engine: [suno()] });
    await continueFrom("42");
    await waitFor(() => expect(get().settings.clipId).toBe("c2"));
    const requests = await scope.requests();
    const submits = requests.filter((r) => r.method === "POST" && r.path.startsWith("/suno/"));
    expect(submits.map((r) => r.path)).toEqual(["/suno/submit/music"]);
    expect(submits[0]?.json).toMatchObject({ prompt: "calm sea", mv: "chirp-v4", title: "Sea", continue_at: 42, continue_clip_id: "c1", task: "extend" });
    expect(get()).toMatchObject({ isGenerating: false, content: `${scope.endpoints.DEFAULT_BASE_URL}/c2.mp3` });
    expect(get().settings).toMatchObject({ mode: "extend", continueClipId: "c1", continueAt: 42, remoteTaskId: "ext-1" });
    expect(requests.filter((r) => r.path === "/suno/fetch/ext-1")).toHaveLength(2);
    expect(store.getState().history).toMatchObject([{ id: "run-1", status: "completed", progress: 100, sourceNodeId: "m", musicTitle: "Sea (extended)" }]);
  });

  it.each([
    // The key is gone by the time the engine takes the accepted continuation.
    ["an engine refusal", (): ModelConfig[] => [], async () => undefined, "请先配置 API Key"],
    ["a failed task", (): ModelConfig[] => [suno()], () => scope.script({
      family: "relay", method: "GET", path: "/suno/fetch/ext-1", answers: [{ json: { data: { status: "failed", fail_reason: "quota" } } }],
    }), "quota"],
  ])("leaves the node idle with the text of %s", async (_name, configs, prepare, message) => {
    await scriptSunoExtras(scope, { taskId: "ext-1" });
    await prepare();
    mount(musicNode(result), { engine: [suno()], engineOwn: configs() });
    await continueFrom("5");
    await waitFor(() => expect(get().errorMsg).toBe(message));
    expect(get().isGenerating).toBe(false);
    expect(screen.getByTestId("music-error").textContent).toBe(message);
  });

  it("uses the chosen version's own key though another Suno entry is listed first", async () => {
    await scriptSunoExtras(scope, { taskId: "ext-1" });
    await finishedTask("ext-1");
    mount(musicNode(result), { engine: [suno({ id: "suno-v3.0", key: "" }), suno({ id: "suno-v4.5", key: "sk-own" })] });
    await continueFrom("1");
    await waitFor(() => expect(get().settings.clipId).toBe("c2"));
    const [submit] = (await scope.requests()).filter((r) => r.path === "/suno/submit/music");
    expect(submit?.headers.authorization).toBe("Bearer sk-own");
  });

  it.each([["-1", "请输入有效的续写时间（秒）"]])("refuses second %s before any request", async (second, message) => {
    await scriptSunoExtras(scope);
    mount(musicNode(result), { engine: [suno()] });
    await continueFrom(second);
    expect(alerts).toEqual([message]);
    expect(await scope.requests()).toEqual([]);
  });

  it("ends the slider at max(120, extendTime + 30)", async () => {
    mount(musicNode({ ...result, extendTime: 100 }), {});
    fireEvent.click(screen.getByRole("button", { name: "续写" }));
    expect((await screen.findByLabelText("续写秒数")).getAttribute("max")).toBe("130");
    expect(screen.getByText("130秒")).toBeTruthy();
  });

  it("writes AI lyrics with the chat entry's relay and key on that call alone", async () => {
    await scriptSunoExtras(scope, { lyrics: "[Intro]\nla la" });
    const chat: ModelConfig = { id: "gpt-x", provider: "Chat Relay", modelName: "gpt-x-model", type: "Chat", key: "sk-chat", url: scope.endpoints.BACKUP_BASE_URL };
    await scope.script({ family: "backup-relay", method: "POST", path: "/v1/chat/completions", answers: [{ json: { choices: [{ message: { content: "[Intro]\nla la" } }] } }] });
    mount(musicNode({ mode: "custom" }), { apiConfigs: [suno(), chat], globalApiKey: "" });
    fireEvent.click(screen.getByRole("button", { name: "AI 生成歌词" }));
    fireEvent.change(screen.getByPlaceholderText("例如：轻快的夏日城市流行乐、关于爱情的抒情歌曲"), { target: { value: "summer" } });
    fireEvent.click(screen.getByRole("button", { name: "开始生成" }));
    await waitFor(() => expect(get().settings.lyrics).toBe("[Intro]\nla la"));
    const [call] = (await scope.requests()).filter((r) => r.path === "/v1/chat/completions");
    expect(call?.family).toBe("backup-relay");
    expect(call?.headers.authorization).toBe("Bearer sk-chat");
    expect(call?.json).toMatchObject({ model: "gpt-x-model", max_tokens: 2000 });
    const [system, user] = (call?.json as { messages: { role: string; content: string }[] }).messages;
    expect(user).toEqual({ role: "user", content: "请根据以下描述创作歌词：summer\n\n参考模板格式，创作一首完整的歌词。" });
    for (const line of ["[Intro] - 引子/前奏", "[Verse 1/2] - 主歌部分，讲述故事", "[Pre-Chorus] - 导歌/预副歌，情绪逐渐上升",
      "[Chorus] - 副歌，最抓人的部分，通常重复多次", "[Bridge] - 桥段/连接段，改变调性或情绪", "[Outro] - 尾奏/结尾"]) expect(system?.content).toContain(line);
    expect(system?.content.endsWith("请严格按照模板格式输出，保持结构完整，歌词内容要符合用户描述的风格和主题。")).toBe(true);
    // The timing export afterwards still goes to the Suno relay with the Suno key.
    await act(async () => {
      store.getState().updateNodeSettings("m", result);
    });
    await scope.clearRequests();
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:fake");
    fireEvent.click(screen.getByRole("button", { name: "节奏分析" }));
    await waitFor(() => expect(alerts).toContain("节奏分析数据已保存并导出为 JSON 文件"));
    const [timing] = await scope.requests();
    expect(timing).toMatchObject({ family: "relay", path: "/suno/act/timing/c1" });
    expect(timing?.headers.authorization).toBe("Bearer sk-suno");
  });
});

describe("music node connected reference", () => {
  /** Runs the upload's status waits on the fake clock while the relay answers for real. */
  async function settle(done: () => boolean) {
    for (let i = 0; i < 100 && !done(); i++) {
      await act(() => vi.advanceTimersByTimeAsync(3000));
      await realSleep(10);
    }
  }
  const signatures = async () => (await scope.requests()).filter((r) => r.method === "POST" && r.path === "/suno/uploads/audio").length;

  it("uploads a connected song once per connection and again after reconnecting", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await scriptSunoExtras(scope, { statuses: [{ status: "complete" }] });
    const song = `${scope.origin}/media/audio.mp3`;
    const source: NodeRecord = { ...musicNode({ audioUrl: song }), id: "src" };
    store.getState().setNodes([musicNode(), source]);
    store.getState().setConnections([{ id: "k", from: "src", to: "m" }]);
    render(
      <EditorStoreContext.Provider value={store}>
        <FrameServicesContext.Provider value={{ apiConfigs: [suno()], globalApiKey: "" } as unknown as FrameServices}><Live /></FrameServicesContext.Provider>
      </EditorStoreContext.Provider>,
    );
    await settle(() => alerts.length > 0);
    expect(alerts[0]).toContain('"续写音乐"');
    expect(get().settings).toMatchObject({ continueClipId: "uploaded-clip-1", uploadedAudioId: "up-1", mode: "extend" });
    expect(screen.getByText("连接的参考音频")).toBeTruthy();
    act(() => store.getState().updateNode("src", { nodeName: "renamed" }));
    act(() => store.getState().updateNodeSettings("m", { title: "x" }));
    await settle(() => false); // time for a second upload, were one started
    expect(await signatures()).toBe(1);
    act(() => store.getState().deleteConnection("k"));
    act(() => store.getState().setConnections([{ id: "k2", from: "src", to: "m" }]));
    await settle(() => alerts.length > 1);
    expect(await signatures()).toBe(2);
  });
});
