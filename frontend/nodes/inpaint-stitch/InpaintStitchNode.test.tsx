import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { InpaintCropNode } from "../inpaint-crop/InpaintCropNode";
import { InpaintStitchNode } from "./InpaintStitchNode";

let store: EditorStore;
const menus: unknown[] = [];
const node = (id: string, type: string, more: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 340, height: 380, content: "", prompt: "", settings: {}, nodeName: id, ...more,
});
const RECORD = { sourceWidth: 10, sourceHeight: 10, x0: 0, y0: 0, outWidth: 8, outHeight: 8 };

function show(Body: typeof InpaintStitchNode, id: string) {
  const services = { generateId: () => "g", setPreviewContextMenu: (m: unknown) => menus.push(m) } as unknown as FrameServices;
  const shown = store.getState().nodes.find((n) => n.id === id)!;
  return render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}><Body node={shown} isDark renderQuality="high" /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
}

beforeEach(() => {
  store = createEditorStore({ storage: null });
  menus.length = 0;
});

describe("the stitch-back body", () => {
  it("lists what is connected and enables the button only with all three", () => {
    store.getState().setNodes([node("crop", "inpaint-crop", { settings: { _cropStitcher: RECORD } }), node("img", "input-image", { content: "data:a" }), node("s", "inpaint-stitch")]);
    store.getState().setConnections([{ id: "1", from: "crop", to: "s" }, { id: "2", from: "img", to: "s" }]);
    show(InpaintStitchNode, "s");
    const status = (k: string) => document.querySelector(`[data-status="${k}"]`)?.textContent;
    expect([status("crop"), status("source"), status("result")]).toEqual(["✓ 裁剪局部重绘", "✓ 图片输入-原图", "○ 连接重绘结果"]);
    expect(screen.getByRole("button", { name: "拼回原图" })).toBeDisabled();
    act(() => {
      store.getState().setNodes((ns) => [...ns, node("gen", "gen-image", { content: "data:b" })]);
      store.getState().setConnections((cs) => [...cs, { id: "3", from: "gen", to: "s" }]);
    });
    expect(status("result")).toBe("✓ 重绘结果");
    expect(screen.getByRole("button", { name: "拼回原图" })).toBeEnabled();
  });

  it("shows the display copy and opens the preview menu on the full picture", () => {
    const s = node("s", "inpaint-stitch", { content: "data:image/png;base64,FULL", settings: { _stitchPreviewUrl: "data:image/png;base64,SMALL" } });
    store.getState().setNodes([s]);
    show(InpaintStitchNode, "s");
    const img = screen.getByTestId("inpaint-stitch-result");
    expect(img.getAttribute("src")).toBe("data:image/png;base64,SMALL");
    fireEvent.contextMenu(img, { clientX: 7, clientY: 9 });
    expect(menus).toEqual([{ visible: true, x: 7, y: 9, nodeId: "s", item: { url: "data:image/png;base64,FULL", type: "image", sourceNode: s } }]);
  });
});

describe("the crop body", () => {
  it("shows the image's selection, the multiples of 8, and stores typed numbers", () => {
    store.getState().setNodes([node("img", "input-image", { content: "data:a", settings: { cropSelection: { x: 3, y: 4, width: 100, height: 20 } } }), node("c", "inpaint-crop")]);
    store.getState().setConnections([{ id: "1", from: "img", to: "c" }]);
    show(InpaintCropNode, "c");
    expect(screen.getByText("已从图片输入节点框选")).toBeInTheDocument();
    expect(screen.getByText("→ 104 (8倍数)")).toBeInTheDocument();
    expect(screen.getByText("→ 24 (8倍数)")).toBeInTheDocument();
    fireEvent.change(document.querySelector('[data-field="cropWidth"]')!, { target: { value: "x" } });
    fireEvent.change(document.querySelector('[data-field="cropX"]')!, { target: { value: "12" } });
    expect(store.getState().nodes.find((n) => n.id === "c")?.settings).toMatchObject({ cropWidth: 8, cropX: 12 });
  });

  it("asks for an image without an input", () => {
    store.getState().setNodes([node("c", "inpaint-crop")]);
    show(InpaintCropNode, "c");
    expect(screen.getByTestId("inpaint-crop-empty").textContent).toBe("连接图片输入节点在图片上点击 ✂️ 框选裁剪区域");
  });
});
