import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { EditorStoreContext } from "../editor/context";
import { createEditorStore, type EditorStore } from "../editor/store";
import type { HistoryItem } from "../editor/types";
import { HIDDEN_MENUS, type HistoryContextMenuState } from "./canvasMenus";
import HistoryContextMenu from "./HistoryContextMenu";
import { splitGridImage } from "../media/imageSplit";
import { fakeImage } from "../media/test-support";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);
vi.mock("../media/imageSplit", async (original) => {
  const real = await original<typeof import("../media/imageSplit")>();
  return { ...real, splitGridImage: vi.fn(real.splitGridImage) };
});

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 1000, y: 400, width: 300, height: 200, content: "", prompt: "", settings: {}, nodeName: id, ...over,
});
const picture: HistoryItem = { id: "h1", type: "image", url: "https://127.0.0.1:1/p.png", prompt: "猫" };

let store: EditorStore;
let menuState: HistoryContextMenuState;

function Harness({ item, selectedNodeId = null }: { item: HistoryItem; selectedNodeId?: string | null }) {
  const [menu, setMenu] = useState<HistoryContextMenuState>({ visible: true, x: 40, y: 50, worldX: 1000, worldY: 500, item });
  menuState = menu;
  return (
    <EditorStoreContext.Provider value={store}>
      <HistoryContextMenu
        isDark={false}
        historyContextMenu={menu}
        setHistoryContextMenu={setMenu}
        nodes={store.getState().nodes}
        setNodes={store.getState().setNodes}
        generateId={() => `new${store.getState().nodes.length}`}
        view={{ x: 0, y: 0, zoom: 1 }}
        selectedNodeId={selectedNodeId}
        canvasRef={{ current: null }}
        toastSuccess={() => {}}
        toastError={() => {}}
      />
    </EditorStoreContext.Provider>
  );
}

const labels = () => [...document.querySelectorAll('[data-testid="history-context-menu"] > [role="menuitem"], [data-testid="history-context-menu"] > div > [role="menuitem"]')].map((e) => e.textContent);

beforeEach(() => {
  store = createEditorStore({ storage: null });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("entries", () => {
  it("lists a picture's entries in order; a video has no working copy", () => {
    const { unmount } = render(<Harness item={picture} />);
    expect(labels()).toEqual(["发送到当前对话", "发送到画布", "缩图", "发送到预览窗口", "应用到选中节点", "发送到Eagle端", "拆切功能›"]);
    expect(screen.getByText("应用到选中节点").previousElementSibling).toHaveAttribute("data-greyed", "true");
    unmount();
    render(<Harness item={{ ...picture, type: "video" }} />);
    expect(labels()).not.toContain("缩图");
  });

  it("offers the storyboard shot only while the active shot exists, and sends the picture into it", async () => {
    store.getState().setNodes([node("sb", "storyboard-node", { settings: { shots: [{ id: "s1" }, { id: "s2" }] } })]);
    store.getState().setActiveShot({ nodeId: "sb", shotId: "gone" });
    const { unmount } = render(<Harness item={picture} />);
    expect(labels()).not.toContain("发送到当前分镜");
    unmount();
    store.getState().setActiveShot({ nodeId: "sb", shotId: "s2" });
    render(<Harness item={picture} />);
    fireEvent.click(screen.getByText("发送到当前分镜"));
    await waitFor(() => expect(store.getState().nodes[0]!.settings.shots).toEqual([{ id: "s1" }, { id: "s2", image_url: picture.url }]));
    expect(menuState).toEqual(HIDDEN_MENUS.history);
  });

  it("closes 300 ms after the pointer leaves; its submenu 200 ms after leaving that", () => {
    vi.useFakeTimers();
    render(<Harness item={picture} />);
    const menu = screen.getByTestId("history-context-menu");
    const parent = screen.getByText("拆切功能").closest("div")!;
    fireEvent.mouseEnter(parent);
    expect(screen.getByText("3x3拆分镜头")).toBeInTheDocument();
    fireEvent.mouseLeave(parent);
    act(() => void vi.advanceTimersByTime(199));
    expect(screen.getByText("3x3拆分镜头")).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText("3x3拆分镜头")).toBeNull();
    fireEvent.mouseLeave(menu);
    act(() => void vi.advanceTimersByTime(299));
    fireEvent.mouseEnter(menu);
    act(() => void vi.advanceTimersByTime(500));
    expect(menuState.visible).toBe(true);
    fireEvent.mouseLeave(menu);
    act(() => void vi.advanceTimersByTime(300));
    expect(menuState.visible).toBe(false);
  });
});

describe("applying to the selected node", () => {
  it("feeds a selected video node from a new picture node 350 px to its left, connected 50 ms later", async () => {
    store.getState().setNodes([node("gv", "gen-video")]);
    const connections: unknown[] = [];
    let connectedAt = 0;
    let addedAt = 0;
    const stop = store.subscribe((s) => void (s.nodes.length === 2 && !addedAt && (addedAt = performance.now())));
    const listen = (e: Event) => {
      connectedAt = performance.now();
      connections.push((e as CustomEvent).detail);
    };
    window.addEventListener("addConnection", listen);
    render(<Harness item={picture} selectedNodeId="gv" />);
    fireEvent.click(screen.getByText("应用到选中节点"));
    await waitFor(() => expect(connections).toHaveLength(1));
    const feeder = store.getState().nodes[1]!;
    expect(feeder).toMatchObject({ type: "input-image", x: 650, y: 400, width: 260, height: 260, content: picture.url });
    expect(connections).toEqual([{ from: feeder.id, to: "gv", inputType: "default" }]);
    // The frame connects only once the new node is in the document.
    expect(connectedAt - addedAt).toBeGreaterThanOrEqual(45);
    window.removeEventListener("addConnection", listen);
    stop();
  });

  it.each([
    ["a storyboard node", "sb", "不支持的节点类型: storyboard-node\n\n支持的类型：\n- 图片输入\n- 预览窗口\n- AI 绘画\n- AI 视频\n- 文字节点"],
    ["nothing selected", null, "请先选择一个节点"],
  ])("alerts with %s", async (_name, selected, text) => {
    store.getState().setNodes([node("sb", "storyboard-node")]);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    render(<Harness item={picture} selectedNodeId={selected} />);
    fireEvent.click(screen.getByText("应用到选中节点"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith(text));
    expect(store.getState().nodes).toHaveLength(1);
  });

  it("fills the preview node created last", async () => {
    store.getState().setNodes([node("p1", "preview"), node("p2", "preview"), node("p3", "preview")]);
    render(<Harness item={{ ...picture, type: "audio", url: "https://127.0.0.1:1/a.mp3" }} />);
    fireEvent.click(screen.getByText("发送到预览窗口"));
    await waitFor(() => expect(store.getState().nodes[2]).toMatchObject({ content: "https://127.0.0.1:1/a.mp3", previewType: "video" }));
    expect(store.getState().nodes.slice(0, 2).map((n) => n.content)).toEqual(["", ""]);
  });
});

describe("cuts", () => {
  it("lays a 3x3 cut out from 340 px right of the point clicked, named after the item's file", async () => {
    vi.mocked(splitGridImage).mockResolvedValueOnce(Array.from({ length: 9 }, () => ({ url: fakeImage(300, 300), width: 300, height: 300 })));
    render(<Harness item={{ ...picture, url: fakeImage(900, 900), prompt: "街景.PNG" }} />);
    fireEvent.click(screen.getByText("拆切功能"));
    fireEvent.click(screen.getByText("3x3拆分镜头"));
    await waitFor(() => expect(store.getState().nodes).toHaveLength(9));
    const [first, second] = store.getState().nodes;
    expect(first).toMatchObject({ x: 1340, y: 500, width: 260, height: 260, nodeName: "街景_1", settings: { hasCustomSize: true, imageSize: "300×300" } });
    expect(second).toMatchObject({ x: 1340 + 280, y: 500, nodeName: "街景_2" });
  });
});
