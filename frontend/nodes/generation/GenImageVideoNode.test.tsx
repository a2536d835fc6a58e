import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { saveModelSettingsMemory } from "../../canvas/modelMemory";
import type { ConnectionRecord, NodeRecord } from "../../canvas/types";
import type { ModelConfig } from "../../common/modelConfig";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import { onFrameEvent } from "../../editor/events";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { GenImageVideoNode } from "./GenImageVideoNode";
import { rememberKlingVideo } from "./klingVideoHandOff";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 100, y: 100, width: 400, height: 420, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
});
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}-${to}`, from, to, ...(inputType ? { inputType } : {}) });
const cfg = (id: string, provider: string): ModelConfig => ({ id, provider, modelName: id, type: "Image", key: "sk-secret", url: "" });
const PIXEL = "data:image/png;base64,iVBORw0KGgo=";

function mount(nodes: NodeRecord[], connections: ConnectionRecord[] = [], over: Partial<FrameServices> = {}) {
  const store: EditorStore = createEditorStore({ storage: null });
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  const generate = vi.fn<(n: NodeRecord) => Promise<void>>(() => Promise.resolve());
  let n = 0;
  const noop = () => undefined;
  const services = {
    isDark: true, canvasRef: { current: null }, generateId: () => `new${++n}`, generationTimers: new Map(), filterJimengModels: <T,>(m: T[]) => m,
    connectingSource: null, connectingTarget: null, connectingInputType: null, setConnectingSource: noop, setConnectingTarget: noop,
    setConnectingInputType: noop, setMousePos: noop, compactModeIds: new Set<string>(), reductionEnabled: true, startHoldToDrag: noop,
    apiConfigs: [cfg("qwen-image-edit", "Qwen"), cfg("gpt-image", "GPT Image"), cfg("grok-4.1-image", "Grok")], generate, ...over,
  } as FrameServices;
  const view = render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}>
        <GenImageVideoNode node={nodes[0] as NodeRecord} isDark renderQuality="high" />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
  const get = (id: string) => store.getState().nodes.find((x) => x.id === id) as NodeRecord;
  return { store, generate, view, get };
}

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("the run from the expanded body", () => {
  it("P1 then P2: runs into P2, creates nothing and announces P2 on the next frame", async () => {
    const started: string[] = [];
    const off = onFrameEvent("previewGenerationStarted", (d) => started.push(d.targetPreviewId));
    const { store, generate } = mount([node("g", "gen-image", { prompt: "cat", settings: { model: "gpt-image" } }), node("p1", "preview"), node("p2", "preview")], [link("g", "p1"), link("g", "p2")]);
    fireEvent.click(screen.getByRole("button", { name: "生成" }));
    expect(store.getState().nodes).toHaveLength(3);
    expect(started).toEqual([]);
    await waitFor(() => expect(started).toEqual(["p2"]));
    expect(generate.mock.calls[0]?.[0].settings._autoCreatedPreviewId).toBe("p2");
    off();
  });

  it("merges own prompt, text node and agent in that order; the stored prompt stays", () => {
    const { generate, get, store } = mount(
      [node("g", "gen-image", { prompt: " own ", settings: { model: "gpt-image" } }), node("a", "custom-agent", { settings: { outputContent: "agent" } }), node("t", "text-node", { settings: { text: "text" } })],
      [link("a", "g"), link("t", "g")],
    );
    fireEvent.click(screen.getByRole("button", { name: "生成" }));
    const sent = generate.mock.calls[0]?.[0] as NodeRecord;
    expect(sent.prompt).toBe("own\n\ntext\n\nagent");
    expect(get("g").prompt).toBe(" own ");
    // No preview was linked: a new one is made and written into the run's settings.
    expect(sent.settings._autoCreatedPreviewId).toBe("new1");
    expect(store.getState().connections).toContainEqual({ id: "new2", from: "g", to: "new1" });
  });

  it("a remembered count of 4 reaches generate after the model is chosen, and no key lands in the node", () => {
    saveModelSettingsMemory("gpt-image", { imageCount: 4 });
    const { generate, get } = mount([node("g", "gen-image", { prompt: "p", settings: { model: "qwen-image-edit", batchSize: 1 } })]);
    fireEvent.click(screen.getByRole("button", { name: /Qwen/ }));
    fireEvent.click(screen.getByRole("button", { name: "GPT Image" }));
    expect(get("g").settings.model).toBe("gpt-image");
    fireEvent.click(screen.getByRole("button", { name: "生成" }));
    const settings = (generate.mock.calls[0]?.[0] as NodeRecord).settings;
    expect(Number(settings.batchSize ?? settings.batchCount)).toBe(4);
    expect(JSON.stringify(get("g"))).not.toContain("sk-secret");
  });

  it("carries only the Kling video confirmed since the mount into the run", () => {
    rememberKlingVideo("g", { klingVideoUrl: "https://old.example/v.mp4" });
    const { generate } = mount([node("g", "gen-video", { prompt: "p", settings: { model: "kling-o1" } })]);
    rememberKlingVideo("g", { klingVideoUrl: "https://cdn.example/v.mp4", klingVideoReferType: "feature", klingVideoKeepSound: "yes", klingVideoSegment: null, other: 1 } as never);
    fireEvent.click(screen.getByRole("button", { name: "生成" }));
    const settings = (generate.mock.calls[0]?.[0] as NodeRecord).settings;
    expect(settings).toMatchObject({ klingVideoUrl: "https://cdn.example/v.mp4", klingVideoReferType: "feature", klingVideoKeepSound: "yes", klingVideoSegment: null });
    expect(settings.other).toBeUndefined();
  });
});

describe("the body's inputs", () => {
  it("syncs a leading storyboard's JSON into an empty prompt after 100 ms and shows the shot count", () => {
    vi.useFakeTimers();
    const json = '{"shots":[{},{}]}';
    const { get, generate } = mount([node("g", "gen-image", { settings: { model: "gpt-image" } }), node("s", "storyboard-node", { settings: { jsonData: json } })], [link("s", "g")]);
    expect(screen.getByText("已连接分镜节点，读取到 2 个镜头的JSON数据")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(99));
    expect(get("g").prompt).toBe("");
    act(() => vi.advanceTimersByTime(1));
    expect(get("g").prompt).toBe(json);
    fireEvent.click(screen.getByRole("button", { name: "生成" }));
    expect((generate.mock.calls[0]?.[0] as NodeRecord).prompt).toBe(json);
  });

  it.each([
    ["gpt-image", "@1"],
    ["grok-4.1-image", "@img1 "],
  ])("a click on reference 1 of a %s node inserts %j", (model, text) => {
    const { get } = mount([node("g", "gen-image", { prompt: "x", settings: { model } }), node("i", "input-image", { content: PIXEL })], [link("i", "g")]);
    fireEvent.click(document.querySelector('[data-reference-index="1"]') as Element);
    expect(get("g").prompt).toBe(`x${text}`);
  });

  it("shows at most 14 references (7 for Grok); dragging 3 onto 1 stores 3, 1, 2", () => {
    const sources = Array.from({ length: 16 }, (_, i) => node(`i${i + 1}`, "input-image", { content: `${PIXEL}#${i + 1}` }));
    const { get } = mount([node("g", "gen-image", { settings: { model: "gpt-image" } }), ...sources.slice(0, 3)], sources.slice(0, 3).map((s) => link(s.id, "g")));
    const tiles = () => document.querySelectorAll("[data-reference-index]");
    fireEvent.dragStart(tiles()[2] as Element);
    fireEvent.drop(tiles()[0] as Element);
    expect(get("g").settings.inputImageOrder).toEqual([`${PIXEL}#3`, `${PIXEL}#1`, `${PIXEL}#2`]);
    expect(screen.getAllByTitle("取消引用")).toHaveLength(3);
    for (const [model, limit] of [["gpt-image", 14], ["grok-4.1-image", 7]] as const) {
      const { view } = mount([node("g", "gen-image", { settings: { model } }), ...sources], sources.map((s) => link(s.id, "g")));
      expect(view.container.querySelectorAll("[data-reference-index]")).toHaveLength(limit);
      view.unmount();
    }
  });

  it("shows every badge with its exact text", () => {
    const sources = [
      node("cam", "professional-camera", { settings: { cinemaConfig: { cameraId: "arri-alexa-35" } } }),
      node("mv1", "camera-movement", { settings: { movementConfig: { movementId: ["push"], speedId: "slow", angleId: [] } } }),
      node("mv2", "camera-movement", { settings: { movementConfig: { styleId: "s" } } }),
      node("img", "input-image", { content: PIXEL, width: 200, height: 100, markers: [{ id: "m", x: 50, y: 50, label: "cat" }], settings: { textEditData: "{}", multiAngle: { isActive: false } } }),
      node("t", "text-node", { settings: { text: "t" } }),
    ];
    mount([node("g", "gen-image", { settings: { model: "gpt-image" } }), ...sources], sources.map((s) => link(s.id, "g")));
    for (const text of ["📷 [阿莱 Alexa 35]", "🎬 包含 3 个运镜设置", "📍 文字标记 (1)", "文字编辑", "📷 3D角度: 已配置但未启用", "上游已连接: 文字节点(1个)"]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(screen.getByText("📍 文字标记 (1)")).toHaveAttribute("title", "1. [位置: (100, 50)px / (50%, 50%)] cat");
    expect(screen.getByText("提示词由上游节点提供")).toBeInTheDocument();
    act(() => {
      window.dispatchEvent(new CustomEvent("inputImageLightingUpdated", { detail: { nodeId: "img", lightingSettings: { isActive: true }, prompt: "rim light", timestamp: 1 } }));
      window.dispatchEvent(new CustomEvent("inputImageLightingUpdated", { detail: { nodeId: "stranger", lightingSettings: { isActive: true }, prompt: "x", timestamp: 1 } }));
    });
    expect(screen.getByText("灯光 1")).toHaveAttribute("title", "rim light");
  });

  it("collapses to 52 without references and expands a Midjourney node to at least 440", () => {
    const { get } = mount([node("g", "gen-image", { height: 300, settings: { model: "mj-v6" } })]);
    // An expanded Midjourney node lower than 440 is raised at once.
    expect(get("g").height).toBe(440);
    fireEvent.click(screen.getByTitle("折叠节点"));
    expect(get("g")).toMatchObject({ height: 52, settings: { isCollapsed: true, _expandedHeight: 440 } });
    fireEvent.click(screen.getByTitle("展开节点"));
    expect(get("g").height).toBeGreaterThanOrEqual(440);
    expect(get("g").settings.isCollapsed).toBe(false);
  });

  it("while collapsed the height follows references coming and going", () => {
    const { store, get } = mount([node("g", "gen-image", { height: 52, settings: { model: "gpt-image", isCollapsed: true } }), node("i", "input-image", { content: PIXEL })]);
    act(() => store.getState().setConnections([link("i", "g")]));
    expect(get("g").height).toBe(90);
    act(() => store.getState().setConnections([]));
    expect(get("g").height).toBe(52);
  });

  it("a collapsed run with no preview connected creates none", () => {
    const { generate, store } = mount([node("g", "gen-image", { prompt: "p", settings: { model: "gpt-image", isCollapsed: true }, height: 52 })]);
    fireEvent.click(screen.getByTitle("生成"));
    expect(store.getState().nodes).toHaveLength(1);
    expect((generate.mock.calls[0]?.[0] as NodeRecord).prompt).toBe("p");
  });
});
