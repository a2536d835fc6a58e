import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { agentRuns, showAgentText, beginAgentRun, endAgentRun } from "./agentRuns";
import { CustomAgentNode } from "./CustomAgentNode";

const chat = (id: string): ModelConfig => ({ id, provider: `P-${id}`, modelName: id, type: "Chat", key: "k", url: "" });
let store: EditorStore;

const agent = (settings: Record<string, unknown> = {}): NodeRecord => ({
  id: "a", type: "custom-agent", x: 0, y: 0, width: 500, height: 800, content: "", prompt: "", nodeName: "a", settings,
});
const settings = () => store.getState().nodes.find((n) => n.id === "a")!.settings;

function mount(nodes: NodeRecord[], over: Partial<FrameServices> = {}, connections: ConnectionRecord[] = []) {
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  const services = {
    apiConfigs: [chat("c1"), chat("c2")], startHoldToDrag: () => undefined, canvasRef: { current: null }, generateId: () => "new-link",
    connectingSource: null, setConnectingSource: vi.fn(), setConnectingTarget: vi.fn(), setConnectingInputType: vi.fn(), setMousePos: vi.fn(), ...over,
  } as unknown as FrameServices;
  const tree = (s: FrameServices) => (
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={s}><CustomAgentNode node={nodes[0]!} isDark renderQuality="high" /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>
  );
  const view = render(tree(services));
  return { ...view, services, rerenderWith: (s: Partial<FrameServices>) => view.rerender(tree({ ...services, ...s } as FrameServices)) };
}

beforeEach(() => {
  store = createEditorStore({ storage: null });
  agentRuns.setState({ runs: {} });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("text areas", () => {
  it("save 100 ms after the last key, follow outside changes, and save what is pending when the body goes", () => {
    vi.useFakeTimers();
    const { unmount } = mount([agent({ modelStage1: "c1", modelStage2: "c1", systemPrompt: "旧" })]);
    const meta = screen.getByTestId("agent-meta") as HTMLTextAreaElement;
    fireEvent.change(meta, { target: { value: "新的身份" } });
    act(() => void vi.advanceTimersByTime(60));
    fireEvent.change(meta, { target: { value: "新的身份设定" } });
    act(() => void vi.advanceTimersByTime(60));
    expect(settings().systemPrompt).toBe("旧");
    act(() => void vi.advanceTimersByTime(50));
    expect(settings().systemPrompt).toBe("新的身份设定");
    act(() => store.getState().updateNodeSettings("a", { systemPrompt: "来自模板" }));
    expect(meta.value).toBe("来自模板");
    fireEvent.change(screen.getByTestId("agent-user"), { target: { value: "未保存的需求" } });
    unmount();
    expect(settings().userPrompt).toBe("未保存的需求");
  });

  it("a model change stores the pending texts together with the new model", () => {
    mount([agent({ modelStage1: "c1", modelStage2: "c1" })]);
    fireEvent.change(screen.getByTestId("agent-output"), { target: { value: "手改的输出" } });
    fireEvent.change(screen.getByTestId("agent-modelStage2"), { target: { value: "c2" } });
    expect(settings()).toMatchObject({ modelStage2: "c2", outputContent: "手改的输出" });
  });
});

describe("display", () => {
  it("shows 续写 and 洗稿 once there is output, and hides them when it is cleared", () => {
    mount([agent({ modelStage1: "c1", modelStage2: "c1" })]);
    expect(screen.queryByText("续写")).toBeNull();
    fireEvent.change(screen.getByTestId("agent-output"), { target: { value: "有了" } });
    expect(screen.getByText("续写")).toBeTruthy();
    expect(screen.getByText("洗稿")).toBeTruthy();
    fireEvent.change(screen.getByTestId("agent-output"), { target: { value: "" } });
    expect(screen.queryByText("洗稿")).toBeNull();
  });

  it("re-points a stage whose model is gone to the first chat entry, also when the entries change", async () => {
    const { rerenderWith } = mount([agent({ modelStage1: "gone", modelStage2: "c2" })]);
    await waitFor(() => expect(settings()).toMatchObject({ modelStage1: "c1", modelStage2: "c2" }));
    rerenderWith({ apiConfigs: [chat("c3")] });
    await waitFor(() => expect(settings()).toMatchObject({ modelStage1: "c3", modelStage2: "c3" }));
  });

  it("shows the run state kept outside the body, and keeps a cancelled run's text shown but unsaved", async () => {
    mount([agent({ modelStage1: "c1", modelStage2: "c1", outputContent: "旧" })]);
    act(() => {
      beginAgentRun("a", "run");
      showAgentText("a", "正在写");
    });
    await waitFor(() => expect((screen.getByTestId("agent-output") as HTMLTextAreaElement).value).toBe("正在写"));
    expect(screen.getByText("生成中...")).toBeTruthy();
    act(() => endAgentRun("a", true));
    expect((screen.getByTestId("agent-output") as HTMLTextAreaElement).value).toBe("正在写");
    expect(screen.getByText("运行")).toBeTruthy();
    expect(settings().outputContent).toBe("旧");
  });

  it("folds to 96 with media and back to its custom height", () => {
    const image: NodeRecord = { id: "i", type: "input-image", x: 0, y: 0, width: 10, height: 10, content: "https://x/1.png", prompt: "", nodeName: "n", settings: {} };
    mount([agent({ modelStage1: "c1", hasCustomSize: true, savedNodeHeight: 900 }), image], {}, [{ id: "l", from: "i", to: "a" }]);
    expect(screen.getByText(/引用媒体 1 图片/)).toBeTruthy();
    fireEvent.click(screen.getByTitle("折叠节点"));
    expect(store.getState().nodes[0]!.height).toBe(96);
    expect(screen.getByText("1 张")).toBeTruthy();
    fireEvent.click(screen.getByTitle("展开节点"));
    expect(store.getState().nodes[0]!.height).toBe(900);
  });
});

describe("connecting", () => {
  it("a release over a section connects the dragged source to that port once and clears the drag", () => {
    const text: NodeRecord = { id: "t", type: "text-node", x: 0, y: 0, width: 10, height: 10, content: "", prompt: "", nodeName: "n", settings: {} };
    const { services } = mount([agent({ modelStage1: "c1" }), text], { connectingSource: "t" } as Partial<FrameServices>);
    const section = document.querySelector('[data-agent-section="agent_user_input"]')!;
    fireEvent.mouseUp(section);
    fireEvent.mouseUp(section);
    expect(store.getState().connections).toEqual([{ id: "new-link", from: "t", to: "a", inputType: "agent_user_input" }]);
    expect(services.setConnectingSource).toHaveBeenCalledWith(null);
  });

  it("a port press hands the canvas this node, the port and the pointer in canvas units", () => {
    const rect = { left: 100, top: 50 } as DOMRect;
    const { services } = mount([agent({ modelStage1: "c1" })], { canvasRef: { current: { getBoundingClientRect: () => rect } } } as unknown as Partial<FrameServices>);
    act(() => store.getState().setView({ x: 20, y: 10, zoom: 2 }));
    fireEvent.mouseDown(document.querySelector('[data-agent-port="agent_meta_prompt"]')!, { clientX: 320, clientY: 160 });
    expect(services.setMousePos).toHaveBeenCalledWith({ x: 100, y: 50 });
    expect(services.setConnectingTarget).toHaveBeenCalledWith("a");
    expect(services.setConnectingInputType).toHaveBeenCalledWith("agent_meta_prompt");
  });
});

describe("library and Skill panels", () => {
  it("apply, save the current prompt as a new entry, and delete only when confirmed", async () => {
    const alerts: string[] = [];
    vi.spyOn(window, "alert").mockImplementation((m) => void alerts.push(String(m)));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    vi.spyOn(Date, "now").mockReturnValue(1234);
    store.getState().setPromptLibrary([{ id: "p1", name: "柔光", prompt: "柔光人像提示" }]);
    mount([agent({ modelStage1: "c1" })]);
    fireEvent.click(screen.getByText("常用提示词库"));
    fireEvent.click(screen.getByText("保存当前"));
    expect(alerts).toEqual(["请先输入元提示词"]);
    fireEvent.click(screen.getByText("应用"));
    expect(settings().systemPrompt).toBe("柔光人像提示");
    expect(screen.queryByTestId("agent-prompt-library")).toBeNull();
    fireEvent.click(screen.getByText("常用提示词库"));
    fireEvent.click(screen.getByText("保存当前"));
    fireEvent.click(screen.getByText("添加到常用提示词库"));
    expect(alerts.at(-1)).toBe("请填写模板名称和内容");
    fireEvent.change(screen.getByPlaceholderText("自定义名称 (例如: 柔光人像)"), { target: { value: "副本" } });
    fireEvent.click(screen.getByText("添加到常用提示词库"));
    expect(store.getState().promptLibrary.at(-1)).toEqual({ id: "custom-1234", name: "副本", prompt: "柔光人像提示" });
    fireEvent.click(screen.getAllByText("删除")[0]!);
    await waitFor(() => expect(confirm).toHaveBeenCalledWith("确定要删除这个模板吗？"));
    expect(store.getState().promptLibrary).toHaveLength(2);
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getAllByText("删除")[0]!);
    await waitFor(() => expect(store.getState().promptLibrary.map((t) => t.id)).toEqual(["custom-1234"]));
  });

  it("the Skill panel lists saved skills, saves a new one and applies it", () => {
    window.localStorage.clear();
    mount([agent({ modelStage1: "c1" })]);
    fireEvent.click(screen.getByText("Skill 库"));
    expect(screen.getByText(/暂无保存的 Skill/)).toBeTruthy();
    fireEvent.click(screen.getByText("新建保存"));
    fireEvent.change(screen.getByPlaceholderText("Skill 名称"), { target: { value: "  分镜师  " } });
    fireEvent.change(screen.getByPlaceholderText("Skill 内容..."), { target: { value: "你是分镜师" } });
    fireEvent.click(screen.getByText("保存到 Skill 库"));
    expect(screen.getByText("Skill 库（来自对话保存，共 1 项）")).toBeTruthy();
    expect(screen.getByText("分镜师")).toBeTruthy();
    fireEvent.click(screen.getByText("应用"));
    expect(settings().systemPrompt).toBe("你是分镜师");
  });
});
