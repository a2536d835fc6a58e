import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import type { ChartBatchRequest } from "../../editor/nodeComponentProps";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { fakeScope } from "../../test-fakes";
import { StoryboardChart } from "./StoryboardChart";

const chat: ModelConfig = { id: "chat-a", provider: "ChatCo", modelName: "chat-model-a", type: "Chat", key: "sk-chat", url: fakeScope.endpoints.DEFAULT_BASE_URL };
const image: ModelConfig = { id: "qwen-image-edit", provider: "Qwen", modelName: "qwen-image-edit", type: "Image", key: "sk-img", url: "" };

let store: EditorStore;
let alerts: string[];

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 540, height: 480, content: "", prompt: "", nodeName: id, settings: {}, ...over,
});
const settings = () => store.getState().nodes.find((n) => n.id === "chart")!.settings;
const cellsNow = () => settings().cells as Array<{ id: string; prompt: string; linkNodeId?: string }>;

function Live() {
  const { node: n } = useNode("chart");
  return n ? <StoryboardChart node={n} isDark renderQuality="high" /> : null;
}

function mount(chartSettings: Record<string, unknown>, others: NodeRecord[] = [], connections: ConnectionRecord[] = [], over: Partial<FrameServices> = {}) {
  store.getState().setNodes([node("chart", "storyboard-chart-node", { settings: chartSettings }), ...others]);
  store.getState().setConnections(connections);
  const services = { apiConfigs: [chat, image], globalApiKey: "", generateId: () => "id-1", startHoldToDrag: () => undefined, ...over } as unknown as FrameServices;
  return render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}><Live /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
}

const field = (i: number) => document.querySelector(`[data-cell-index="${i}"] textarea`) as HTMLTextAreaElement;

beforeEach(async () => {
  store = createEditorStore({ storage: null });
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
  vi.spyOn(console, "error").mockImplementation(() => {});
  await fakeScope.clearRequests();
});
afterEach(() => vi.restoreAllMocks());

describe("the chart's toolbar", () => {
  it("steps the grid count, applies only a typed count within 1-64, and lays out by rows and columns", () => {
    mount({});
    expect(document.querySelectorAll("[data-chart-cell]")).toHaveLength(9);
    fireEvent.click(screen.getByLabelText("宫格增加"));
    expect(settings().totalGrids).toBe(10);

    const count = screen.getByLabelText("宫格数量") as HTMLInputElement;
    fireEvent.change(count, { target: { value: "7a0" } });
    expect(count.value).toBe("70");
    fireEvent.blur(count);
    expect([settings().totalGrids, count.value]).toEqual([10, "10"]);
    fireEvent.change(count, { target: { value: "64" } });
    fireEvent.keyDown(count, { key: "Enter" });
    expect(settings().totalGrids).toBe(64);
    expect(screen.getByLabelText("宫格增加")).toHaveProperty("disabled", true);
    expect(document.querySelectorAll("[data-chart-cell]")).toHaveLength(64);

    fireEvent.click(screen.getByText("行列"));
    fireEvent.click(screen.getByLabelText("列减少"));
    expect([settings().gridMode, settings().cols]).toEqual(["rows-cols", 2]);
    expect(document.querySelectorAll("[data-chart-cell]")).toHaveLength(6);
    expect((document.querySelector("[data-chart-cell-area]") as HTMLElement).style.gridTemplateColumns).toBe("repeat(2, minmax(0, 1fr))");

    fireEvent.click(screen.getByLabelText("行高减少"));
    fireEvent.click(screen.getByLabelText("行高减少"));
    expect(settings().cellRowHeight).toBe(56);
    expect(screen.getByLabelText("行高减少")).toHaveProperty("disabled", true);
    expect(field(0).style.height).toBe("56px");
  });

  it("switching to grid mode without a stored count takes rows × columns", () => {
    mount({ gridMode: "rows-cols", rows: 2, cols: 4 });
    fireEvent.click(screen.getByText("宫格排列"));
    expect([settings().gridMode, settings().totalGrids]).toEqual(["grid", 8]);
  });

  it("full screen shows the node over the window and leaving brings back the cell area's scroll", () => {
    mount({ totalGrids: 30 });
    const area = () => document.querySelector("[data-chart-scroll-area]") as HTMLElement;
    area().scrollTop = 120;
    fireEvent.click(screen.getByTitle("全屏显示（更方便打字与使用）"));
    expect(screen.getByTestId("chart-fullscreen").parentElement).toBe(document.body);
    expect(screen.getByText("全屏编辑中")).toBeTruthy();
    area().scrollTop = 0;
    fireEvent.click(screen.getByTitle("退出全屏"));
    expect(screen.queryByTestId("chart-fullscreen")).toBeNull();
    expect(area().scrollTop).toBe(120);
  });

  it("a typed edit stores only the shown cells", () => {
    const stored = Array.from({ length: 12 }, (_, i) => ({ id: `c-${i}`, prompt: `旧${i}` }));
    mount({ cells: stored });
    fireEvent.change(field(1), { target: { value: "新的" } });
    expect(cellsNow().map((c) => c.prompt)).toEqual(["旧0", "新的", "旧2", "旧3", "旧4", "旧5", "旧6", "旧7", "旧8"]);
  });
});

describe("references and mentions", () => {
  const refs = [node("a", "input-image", { content: "data:image/png;base64,AAAA" }), node("b", "input-image", { content: "data:image/png;base64,BBBB" })];
  const links: ConnectionRecord[] = [{ id: "l1", from: "a", to: "chart" }, { id: "l2", from: "b", to: "chart" }];

  it("typing @ without references leaves the text as it is", () => {
    mount({ cells: [{ id: "c-0", prompt: "猫" }] });
    const ev = fireEvent.keyDown(field(0), { key: "@" });
    expect(ev).toBe(false);
    expect(cellsNow()[0]?.prompt).toBe("猫");
    expect(screen.queryByTestId("chart-mention-picker")).toBeNull();
  });

  it("typing @ opens the picker and inserts the chosen reference at the cursor; a thumbnail click inserts into the last cell", async () => {
    mount({ cells: [{ id: "c-0", prompt: "主角走" }] }, refs, links);
    expect(screen.getByText("2张引用")).toBeTruthy();
    field(0).setSelectionRange(2, 2);
    fireEvent.keyDown(field(0), { key: "@" });
    fireEvent.click(screen.getByText("图2"));
    expect(cellsNow()[0]?.prompt).toBe("主角@2走");
    expect(screen.getByTitle("已引用图片").textContent).toBe("@2");
    await waitFor(() => expect(field(0).selectionStart).toBe(4));

    fireEvent.blur(field(0));
    fireEvent.click(document.querySelector('[data-ref-index="1"]')!);
    expect(cellsNow()[0]?.prompt).toBe("主角@2@1走");
  });

  it("dragging a thumbnail onto another stores the order, and removing one disconnects its source", () => {
    mount({}, refs, links);
    const [first, second] = [...document.querySelectorAll("[data-image-reorder-thumb]")];
    fireEvent.mouseDown(second!);
    fireEvent.mouseUp(first!);
    expect(settings().inputImageOrder).toEqual(["data:image/png;base64,BBBB", "data:image/png;base64,AAAA"]);
    // The first thumbnail now shows b's picture.
    fireEvent.click(within(document.querySelector('[data-ref-index="1"]')!).getByTitle("取消引用"));
    expect(store.getState().connections.map((c) => c.id)).toEqual(["l1"]);
  });
});

describe("style menu and planning from text", () => {
  const styles = [
    { id: "film", prompt: "cinematic", label: "电影感", category: "cinematic" },
    { id: "mine", prompt: "my look", label: "我的风格", category: "custom" },
    { id: "anime", prompt: "anime", label: "动漫", category: "stylized" },
  ];

  it("shows no style choice without styles, lists the categories in order and closes on a press outside", () => {
    const view = mount({});
    expect(screen.queryByText("绘图风格")).toBeNull();
    view.unmount();
    mount({}, [], [], { chartArtStyles: styles });
    fireEvent.click(screen.getByTestId("chart-style-button"));
    expect(screen.getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["不添加风格前缀 (默认)", "电影感", "动漫", "我的风格"]);
    fireEvent.click(screen.getByText("动漫"));
    expect(settings().chartArtStyle).toBe("anime");
    expect(screen.getByTestId("chart-style-button").textContent).toBe("动漫");
    fireEvent.click(screen.getByTestId("chart-style-button"));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("plans from the connected text with the grid's count, and alerts an empty text or a failure", async () => {
    const plan = vi.fn(async () => Promise.reject(new Error("未找到JSON格式的分镜数据")));
    const texts = [node("t", "text-node", { settings: { text: "  " } })];
    mount({ totalGrids: 10 }, texts, [{ id: "l", from: "t", to: "chart" }], { generateFromScriptForChart: plan });
    expect(screen.getByText("已连接文本节点")).toBeTruthy();
    fireEvent.click(screen.getByText("从文本生成"));
    expect(alerts).toEqual(["连接的文本节点没有内容"]);
    act(() => store.getState().updateNodeSettings("t", { text: "剧本：雨夜" }));
    fireEvent.click(screen.getByText("从文本生成"));
    await waitFor(() => expect(alerts.at(-1)).toBe("从文本生成失败: 未找到JSON格式的分镜数据"));
    expect(plan).toHaveBeenCalledWith("chart", "剧本：雨夜", 3, 3, "chat-model-a", 10);
  });
});

describe("runs", () => {
  it("one cell's 生成 sends that cell alone with its grid position", async () => {
    const seen: ChartBatchRequest[] = [];
    let finish = () => {};
    const generateChartBatch = vi.fn((r: ChartBatchRequest) => {
      seen.push(r);
      return new Promise<void>((done) => (finish = done));
    });
    mount({ totalGrids: 4, chartArtStyle: "film", ratio: "16:9", cells: [{ id: "c-0", prompt: "" }, { id: "c-1", prompt: "雨夜" }] }, [], [], {
      generateChartBatch, chartArtStyles: [{ id: "film", prompt: "cinematic", label: "电影", category: "cinematic" }],
    });
    const run = () => within(document.querySelector('[data-cell-index="0"]')!).getByText("生成");
    fireEvent.click(run());
    expect(alerts).toEqual(["当前宫格没有内容（可填写文本、引用图片，或绑定文本/Agent节点）"]);

    fireEvent.click(within(document.querySelector('[data-cell-index="1"]')!).getByText("生成"));
    expect(within(document.querySelector('[data-cell-index="1"]')!).getByText("生成中...")).toHaveProperty("disabled", true);
    expect(seen[0]).toMatchObject({
      nodeId: "chart", cells: [{ id: "c-1", prompt: "cinematic, 雨夜" }], cellIndices: [1], model: "qwen-image-edit", ratio: "16:9", resolution: "2K", gridRows: 2, gridCols: 3,
    });
    await act(async () => finish());
    expect(within(document.querySelector('[data-cell-index="1"]')!).getByText("生成")).toBeTruthy();
  });

  it("生成 refuses an empty chart and a missing key, and alerts a failed batch", async () => {
    const generateChartBatch = vi.fn(() => Promise.reject(new Error("宫格 1 请求失败: 502")));
    const view = mount({}, [], [], { generateChartBatch, apiConfigs: [chat, { ...image, key: "" }] });
    fireEvent.click(screen.getByTestId("chart-generate"));
    fireEvent.change(field(0), { target: { value: "一只猫" } });
    fireEvent.click(screen.getByTestId("chart-generate"));
    expect(alerts).toEqual(["请至少填写一个分镜描述、引用图片，或绑定一个文本/Agent节点", "请先配置 API Key"]);
    view.unmount();
    mount({ cells: [{ id: "c-0", prompt: "一只猫" }] }, [], [], { generateChartBatch, globalApiKey: "sk-global", apiConfigs: [chat, { ...image, key: "" }] });
    fireEvent.click(screen.getByTestId("chart-generate"));
    await waitFor(() => expect(alerts.at(-1)).toBe("生成失败: 宫格 1 请求失败: 502"));
    expect(generateChartBatch).toHaveBeenCalledTimes(1);
  });
});

describe("分发替换 against the relay", () => {
  const script = (content: string) =>
    fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ json: { choices: [{ message: { content } }] } }] });

  const ANSWER = '```json\n["主角@1 走进雨夜", {"shot_number": 2, "prompt": "@1 回头"}]\n```';
  const streamed = () => fakeScope.script({
    family: "relay", method: "POST", path: "/v1/chat/completions",
    answers: [{ sse: { events: [ANSWER.slice(0, 20), ANSWER.slice(20)].map((content) => ({ choices: [{ delta: { content } }] })), split: "mid-utf8" } }],
  });

  it.each([
    ["a JSON answer", () => script(ANSWER)],
    ["a relay that streams anyway", streamed],
  ])("sends every cell with the instruction and writes the elements of %s back", async (_name, answer) => {
    await answer();
    mount({ totalGrids: 3, cells: [{ id: "c-0", prompt: "主角走进雨夜" }, { id: "c-1", prompt: '{"shot_number":2,"prompt":"主角回头"}' }, { id: "c-2", prompt: "空镜" }] });
    fireEvent.change(screen.getByLabelText("分发替换指令"), { target: { value: "把主角换成@1" } });
    expect(settings().customDistributionRules).toBe("把主角换成@1");
    fireEvent.click(screen.getByText("执行替换"));
    await waitFor(() => expect(cellsNow()[0]?.prompt).toBe("主角@1 走进雨夜"));
    expect(cellsNow().map((c) => c.prompt).slice(1)).toEqual(['{\n  "shot_number": 2,\n  "prompt": "@1 回头"\n}', "空镜"]);
    const [request] = (await fakeScope.requests()).filter((r) => r.path === "/v1/chat/completions");
    expect(request!.headers.authorization).toBe("Bearer sk-chat");
    const body = request!.json as { model: string; max_tokens: number; temperature: number; stream: boolean; messages: Array<{ role: string; content: string }> };
    expect([body.model, body.max_tokens, body.temperature, body.stream]).toEqual(["chat-model-a", 32000, 0.3, false]);
    expect(body.messages[1]!.content).toContain('["主角走进雨夜","{\\"shot_number\\":2,\\"prompt\\":\\"主角回头\\"}","空镜"]');
    expect(alerts).toEqual([]);
  });

  it("alerts a failed answer with its status and text, and leaves the cells", async () => {
    await fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [{ status: 500, text: "upstream down" }] });
    mount({ customDistributionRules: "改", cells: [{ id: "c-0", prompt: "原文" }] });
    fireEvent.click(screen.getByText("执行替换"));
    await waitFor(() => expect(alerts).toEqual(["执行替换失败: API 请求失败: 500 - upstream down"]));
    expect(cellsNow()[0]?.prompt).toBe("原文");
  });
});
