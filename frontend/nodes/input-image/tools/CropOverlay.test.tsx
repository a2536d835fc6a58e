import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { EditorStoreContext } from "../../../editor/context";
import { onFrameEvent } from "../../../editor/events";
import { createEditorStore } from "../../../editor/store";
import { freshIndexedDb } from "../../../media/test-support";
import { InputImageNode } from "../InputImageNode";
import { CropSelectOverlay } from "./CropOverlay";

// A 200×100 picture in a 200×100 node at zoom 1: client pixels are image pixels.
function mount(selection: unknown = undefined) {
  const onChange = vi.fn();
  render(<CropSelectOverlay nodeBox={{ x: 0, y: 0, width: 200, height: 100 }} area={{ width: 200, height: 100 }} naturalSize={{ width: 200, height: 100 }} selection={selection} viewZoom={1} onChange={onChange} />);
  const overlay = document.querySelector<HTMLElement>("[data-crop-select-overlay]")!;
  const drag = (...points: [number, number][]) => {
    const [first, ...rest] = points;
    fireEvent.pointerDown(overlay, { button: 0, clientX: first![0], clientY: first![1] });
    for (const [x, y] of rest) fireEvent.pointerMove(overlay, { clientX: x, clientY: y });
    fireEvent.pointerUp(overlay);
  };
  return { onChange, drag, overlay };
}

describe("the crop overlay", () => {
  it("commits a dragged rectangle, and a drag too thin changes nothing", () => {
    const { onChange, drag } = mount();
    drag([5, 5], [18, 30]);
    drag([20, 0], [27, 100]);
    expect(onChange.mock.calls).toEqual([[{ x: 5, y: 5, width: 16, height: 32 }]]);
  });

  it("each mode has its button and hint; circle and pen commit their shape", () => {
    const { onChange, drag } = mount();
    expect(screen.getByText("拖拽框选")).toBeTruthy();
    fireEvent.click(screen.getByTitle("圆形选区"));
    expect(screen.getByText("拖拽绘制圆形")).toBeTruthy();
    drag([10, 10], [50, 30]);
    fireEvent.click(screen.getByTitle("钢笔自由绘制"));
    expect(screen.getByText("拖拽自由绘制")).toBeTruthy();
    drag([30, 30]);
    drag([10, 10], [10.5, 10.5], [60, 20], [40, 60]);
    expect(onChange.mock.calls).toEqual([
      [{ x: 10, y: 10, width: 40, height: 24, shape: "circle" }],
      [{ x: 10, y: 10, width: 56, height: 56, shape: "pen", penPath: [{ x: 10, y: 10 }, { x: 60, y: 20 }, { x: 40, y: 60 }] }],
    ]);
  });

  it("a press with another button draws nothing", () => {
    const { onChange, overlay } = mount();
    fireEvent.pointerDown(overlay, { button: 2, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(overlay, { clientX: 80, clientY: 80 });
    fireEvent.pointerUp(overlay);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("shows the stored selection in its shape", () => {
    mount({ x: 10, y: 10, width: 40, height: 24, shape: "circle" });
    expect(document.querySelector("circle")?.getAttribute("r")).toBe("12");
  });
});

describe("crop mode on the picture node", () => {
  it("tells the frame on first show, on each change and when the node goes in crop mode; the drag lands in the node", async () => {
    freshIndexedDb();
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const store = createEditorStore({ storage: null });
    const node = { id: "p", type: "input-image", x: 0, y: 0, width: 200, height: 100, content: "data:image/png;base64,iVBORw0KGgo=", prompt: "", nodeName: "图片输入_1", settings: { mediaType: "image", hasCustomSize: true } };
    store.getState().setNodes([node]);
    const modes: unknown[] = [];
    const off = onFrameEvent("cropSelectModeChange", (d) => void modes.push(d));
    const view = render(
      <EditorStoreContext.Provider value={store}>
        <InputImageNode node={node} isDark renderQuality="high" />
      </EditorStoreContext.Provider>,
    );
    const img = screen.getByTestId("input-image-picture");
    Object.defineProperty(img, "naturalWidth", { value: 200 });
    Object.defineProperty(img, "naturalHeight", { value: 100 });
    fireEvent.load(img);
    fireEvent.mouseDown(view.container.firstElementChild!);
    fireEvent.click(await screen.findByTitle("框选裁剪区域（连到裁剪局部重绘节点）"));
    expect(screen.getByTitle("退出框选")).toBeTruthy();
    const overlay = await vi.waitFor(() => {
      const el = document.querySelector<HTMLElement>("[data-crop-select-overlay]");
      if (!el) throw new Error("the overlay is not shown yet");
      return el;
    });
    fireEvent.pointerDown(overlay, { button: 0, clientX: 5, clientY: 5 });
    fireEvent.pointerMove(overlay, { clientX: 18, clientY: 30 });
    fireEvent.pointerUp(overlay);
    expect(store.getState().nodes[0]!.settings.cropSelection).toEqual({ x: 5, y: 5, width: 16, height: 32 });
    view.unmount();
    off();
    expect(modes).toEqual([null, "p", null]);
  });
});
