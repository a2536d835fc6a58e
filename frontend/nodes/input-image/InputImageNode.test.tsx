import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import { onFrameEvent } from "../../editor/events";
import type { FrameServices } from "../../editor/frameServices";
import type { NodeContextMenuState } from "../../editor/nodeComponentProps";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { freshIndexedDb } from "../../media/test-support";
import { InputImageNode } from "./InputImageNode";
import { useAutoFit } from "./useAutoFit";

let store: EditorStore;
let menus: (NodeContextMenuState | null)[];
let ids: number;
let extraServices: Partial<FrameServices>;

beforeEach(() => {
  extraServices = {};
  freshIndexedDb();
  store = createEditorStore({ storage: null });
  menus = [];
  ids = 0;
  for (const level of ["log", "warn", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const pictureNode = (over: Partial<NodeRecord> = {}): NodeRecord => ({
  id: "p", type: "input-image", x: 10, y: 20, width: 260, height: 260, content: PNG, prompt: "", nodeName: "图片输入_1", settings: {}, ...over,
});
const get = (id = "p") => store.getState().nodes.find((n) => n.id === id)!;

function services(): FrameServices {
  return {
    isDark: true, compactModeIds: new Set<string>(), reductionEnabled: false, generateId: () => `id-${++ids}`,
    setInputImageContextMenu: (m: NodeContextMenuState | null) => void menus.push(m), ...extraServices,
  } as unknown as FrameServices;
}

function Live({ id = "p" }: { id?: string }) {
  const { node } = useNode(id);
  return node ? <InputImageNode node={node} isDark renderQuality="high" /> : null;
}

function mount(...nodes: NodeRecord[]) {
  store.getState().setNodes(nodes);
  return render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services()}>
        <Live />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
}

/** The shown picture reports its natural size, as a real image element would on load. */
function loadPicture(width: number, height: number) {
  const img = screen.getByTestId("input-image-picture");
  Object.defineProperty(img, "naturalWidth", { configurable: true, value: width });
  Object.defineProperty(img, "naturalHeight", { configurable: true, value: height });
  fireEvent.load(img);
}

describe("auto-fit", () => {
  it.each([
    [4000, 1000, 600, 150],
    [1000, 1100, 236, 260],
    [10000, 1000, 1500, 150],
  ])("a %i×%i picture gives %i×%i and its size text", (w, h, width, height) => {
    mount(pictureNode({ settings: { mediaType: "image", colorAdjustDraft: { b: 1 } } }));
    loadPicture(w, h);
    expect(get()).toMatchObject({ width, height, settings: { imageSize: `${w}×${h}`, mediaType: "image", colorAdjustDraft: { b: 1 } } });
  });

  it("a box the user sized stays, and a content is measured once", () => {
    mount(pictureNode({ settings: { hasCustomSize: true } }));
    loadPicture(4000, 1000);
    expect(get()).toMatchObject({ width: 260, height: 260 });
    act(() => store.getState().updateNodeSettings("p", { hasCustomSize: false }));
    loadPicture(4000, 1000);
    expect(get().width).toBe(260);
  });

  it("skips a content a load path has measured, and fits the next one", () => {
    function Harness() {
      const fit = useAutoFit(store, "p");
      return (
        <>
          <button onClick={() => fit.markMeasured(PNG)}>mark</button>
          <button onClick={() => fit.fitTo(4000, 1000)}>fit</button>
        </>
      );
    }
    store.getState().setNodes([pictureNode({ width: 320, height: 150 })]);
    render(<Harness />);
    fireEvent.click(screen.getByText("mark"));
    fireEvent.click(screen.getByText("fit"));
    expect(get()).toMatchObject({ width: 320, height: 150 });
    act(() => store.getState().updateNode("p", { content: "data:image/png;base64,AAAA" }));
    fireEvent.click(screen.getByText("fit"));
    expect(get()).toMatchObject({ width: 600, height: 150 });
  });
});

describe("media display", () => {
  it.each([
    ["https://h/clip.OGG", undefined, "video"],
    ["https://h/clip.webm", undefined, "video"],
    ["https://h/song.mp3", undefined, "audio"],
    ["https://h/song.M4A", undefined, "audio"],
    ["https://h/clip.mp4?v=1", undefined, "image"],
    ["https://h/clip.OGG", "image", "image"],
  ])("%s with mediaType %s shows as %s", (content, mediaType, kind) => {
    const { container } = mount(pictureNode({ content, settings: mediaType ? { mediaType } : {} }));
    expect(screen.getByTestId("input-image-node").dataset.mediaKind).toBe(kind);
    expect(container.querySelector("video") !== null).toBe(kind === "video");
  });

  it("without media offers the picker for the expected kind and leaves the right click to the browser", () => {
    mount(pictureNode({ content: "", settings: { mediaType: "video" } }));
    expect(screen.getByRole("button", { name: "选择视频" })).toBeTruthy();
    for (const hint of ["或拖放文件到此处", "或 Ctrl+V 粘贴", "支持音频、视频、图片素材"]) expect(screen.getByText(hint)).toBeTruthy();
    const ev = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    screen.getByTestId("input-image-node").dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(false);
    expect(menus).toEqual([]);
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    expect(screen.queryByTestId("input-image-toolbar")).toBeNull();
  });
});

describe("selection, toolbar and menu", () => {
  it("a press selects and announces the node; another node's announcement deselects it", () => {
    const heard: string[] = [];
    const stop = onFrameEvent("inputImageNodeSelected", ({ nodeId }) => void heard.push(nodeId));
    mount(pictureNode());
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    expect(heard).toEqual(["p"]);
    expect(screen.getByTestId("input-image-toolbar")).toBeTruthy();
    act(() => void window.dispatchEvent(new CustomEvent("inputImageNodeSelected", { detail: { nodeId: "other" } })));
    expect(screen.queryByTestId("input-image-toolbar")).toBeNull();
    stop();
  });

  it("tool buttons carry their active mark and tip; the colour panel ends marker mode", () => {
    mount(pictureNode());
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    const button = (action: string) => document.querySelector<HTMLButtonElement>(`[data-toolbar-action="${action}"]`)!;
    fireEvent.click(button("marker"));
    expect(button("marker").dataset.toolbarActive).toBe("true");
    expect(button("marker").title).toBe("退出标记模式");
    fireEvent.click(button("colour"));
    expect(button("marker").dataset.toolbarActive).toBe("false");
    expect(button("colour").dataset.toolbarActive).toBe("true");
    expect(button("frameGrab")).toBeNull();
  });

  it("a right click on media opens the menu at the pointer", () => {
    mount(pictureNode());
    fireEvent.contextMenu(screen.getByTestId("input-image-node"), { clientX: 40, clientY: 50 });
    expect(menus).toEqual([{ visible: true, x: 40, y: 50, nodeId: "p" }]);
  });

  it("marker mode ends on a press outside the node, once armed", async () => {
    vi.useFakeTimers();
    try {
      mount(pictureNode());
      fireEvent.mouseDown(screen.getByTestId("input-image-node"));
      const marker = () => document.querySelector<HTMLButtonElement>('[data-toolbar-action="marker"]');
      fireEvent.click(marker()!);
      fireEvent.mouseDown(document.body);
      // Too early: the press that started the mode must not end it. It did deselect, so reselect.
      fireEvent.mouseDown(screen.getByTestId("input-image-node"));
      expect(marker()!.dataset.toolbarActive).toBe("true");
      await act(async () => void vi.advanceTimersByTime(100));
      fireEvent.mouseDown(document.body);
      fireEvent.mouseDown(screen.getByTestId("input-image-node"));
      expect(marker()!.dataset.toolbarActive).toBe("false");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("multi-angle and markers in the node", () => {
  const button = (action: string) => document.querySelector<HTMLButtonElement>(`[data-toolbar-action="${action}"]`)!;

  it("confirming the multi-angle panel writes the setting and announces it", async () => {
    const heard: unknown[] = [];
    const stop = onFrameEvent("multiAngleUpdated", (detail) => void heard.push(detail));
    mount(pictureNode());
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    fireEvent.click(button("multiAngle"));
    fireEvent.change(await screen.findByLabelText("倾斜"), { target: { value: "30" } });
    expect(get().settings.multiAngle).toMatchObject({ tilt: 30, isActive: true });
    expect(heard).toEqual([]);
    fireEvent.click(screen.getByText("立即使用"));
    expect(heard).toEqual([{ nodeId: "p", config: { rotation: 0, tilt: 30, scale: 1, isActive: true } }]);
    expect(screen.queryByTestId("multi-angle-panel")).toBeNull();
    stop();
  });

  it("a marker placed in marker mode is stored on the node and opens its panel, whose edits are saved", async () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: 260, height: 260, right: 260, bottom: 260, x: 0, y: 0, toJSON: () => ({}) });
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(260);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(260);
    mount(pictureNode());
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    fireEvent.click(button("marker"));
    fireEvent.click(await screen.findByTestId("marker-layer"), { clientX: 65, clientY: 130 });
    expect(get().markers).toMatchObject([{ id: "id-1", x: 25, y: 50, label: "未分析", mainLabel: "图片输入_1" }]);
    fireEvent.change(await screen.findByPlaceholderText("例如：红色锚点图案、金属螺丝..."), { target: { value: "眼睛" } });
    expect(get().markers).toMatchObject([{ id: "id-1", detailLabel: "眼睛", label: "眼睛" }]);
  });
});

describe("text editor", () => {
  it("opens enlarged with the saved work, writes its state and result, and gives the box back on closing", async () => {
    vi.spyOn(window, "alert").mockImplementation(() => {});
    extraServices = { apiConfigs: [{ id: "c1", provider: "Vision", modelName: "v", type: "Chat", key: "k", url: "" }], globalApiKey: "" };
    const region = { text: "旧", bbox: { x: 0.1, y: 0.1, width: 0.3, height: 0.1 } };
    mount(pictureNode({ settings: { textEditState: { detectedRegions: [region], selectedRegions: [], selectedLLMModel: "" } } }));
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    fireEvent.click(document.querySelector<HTMLButtonElement>('[data-toolbar-action="textEditor"]')!);
    const detected = await screen.findByTestId("text-edit-detected");
    expect(get()).toMatchObject({ width: Math.min(850, Math.round(Math.max(300, window.innerWidth) * 0.68)), height: Math.min(720, Math.round(Math.max(400, window.innerHeight) * 0.72)) });
    fireEvent.pointerDown(detected, { button: 0 });
    fireEvent.change(screen.getByPlaceholderText("输入新文字"), { target: { value: "新" } });
    expect(get().settings.textEditState).toMatchObject({ selectedLLMModel: "c1", selectedRegions: [{ originalText: "旧", newText: "新", isModified: true }] });
    fireEvent.click(screen.getByRole("button", { name: "输出修改数据" }));
    expect(JSON.parse(String(get().settings.textEditData))).toEqual({ originalImage: PNG, modifications: [{ originalText: "旧", newText: "新", bbox: region.bbox }] });
    expect(screen.queryByTestId("text-edit")).toBeNull();
    expect(get()).toMatchObject({ width: 260, height: 260 });
    expect(document.querySelector('[title="已有文字编辑数据"]')).not.toBeNull();
  });
});

describe("drawing board", () => {
  it("the first click makes a connected board to the right; the second selects it", () => {
    mount(pictureNode());
    fireEvent.mouseDown(screen.getByTestId("input-image-node"));
    const board = () => document.querySelector<HTMLButtonElement>('[data-toolbar-action="drawingBoard"]')!;
    expect(board().title).toBe("创建画板节点");
    fireEvent.click(board());
    const made = store.getState().nodes.filter((n) => n.type === "canvas-node");
    expect(made).toHaveLength(1);
    expect(made[0]).toMatchObject({ x: 10 + 260 + 100, y: 20 });
    expect(made[0]!.settings.canvasData).toMatchObject({ strokes: [], backgroundColor: "transparent", aspectRatio: "1:1", sourceImageUrl: PNG });
    expect(store.getState().connections).toEqual([{ id: expect.any(String), from: "p", to: made[0]!.id }]);
    act(() => store.getState().setSelectedNodeId(null));
    expect(board().title).toBe("打开画板节点");
    fireEvent.click(board());
    expect(store.getState().nodes.filter((n) => n.type === "canvas-node")).toHaveLength(1);
    expect(store.getState().selectedNodeId).toBe(made[0]!.id);
  });
});
