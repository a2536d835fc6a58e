import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { App } from "../App";
import { createEditorStore } from "../editor/store";
import { assetStore } from "../media";
import type { NodeContextMenuState } from "../editor/nodeComponentProps";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { registerNodeBody } from "./nodeDispatch";
import { nearestTextBoxSize } from "./textBoxToolbar";
import { testNode } from "./test-support-dispatch";

// Each case starts the whole frame, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
  vi.restoreAllMocks();
});

async function renderApp(store = createEditorStore()) {
  vi.spyOn(console, "log").mockImplementation(() => {});
  installFakeShell((cmd) => (cmd === "plugin:app|version" ? "1.2.3" : { running: true, port: 9527, url: "" }));
  render(<App store={store} />);
  await screen.findByTestId("canvas-area", undefined, { timeout: 10_000 });
  return store;
}

const strokes = () => [...document.querySelectorAll<SVGPathElement>("[data-stroke-id]")];
const liveStrokes = () => [...document.querySelectorAll<SVGPathElement>("[data-live-stroke]")];
const pen = (type: string, target: Element | Window, x: number, pressure: number) =>
  fireEvent(target, new PointerEvent(type, { bubbles: true, cancelable: true, pointerType: "pen", pressure, clientX: x, clientY: 100, button: 0 }));

it("draws a pen stroke of varying pressure as its pressure strokes, which a sub-tool change does not end", async () => {
  await renderApp();
  const canvas = screen.getByTestId("canvas");
  fireEvent.click(screen.getByTestId("left-toolbar-doodle"));
  pen("pointerdown", canvas, 0, 0.2);
  for (let i = 1; i <= 24; i++) pen("pointermove", window, i * 4, i < 12 ? 0.2 : 0.9);
  const live = liveStrokes();
  expect(live.length).toBeGreaterThan(1);
  expect(new Set(live.map((p) => p.getAttribute("stroke-width"))).size).toBeGreaterThan(1);

  fireEvent.click(screen.getByLabelText("橡皮擦，快捷键 E"));
  expect(liveStrokes().length).toBe(live.length);
  expect(strokes()).toHaveLength(0);
  pen("pointerup", window, 96, 0.9);
  expect(liveStrokes()).toHaveLength(0);
  expect(strokes().length).toBe(live.length);
});

it("ends a mouse stroke as if released when the sub-tool changes", async () => {
  await renderApp();
  const canvas = screen.getByTestId("canvas");
  fireEvent.click(screen.getByTestId("left-toolbar-doodle"));
  fireEvent.mouseDown(canvas, { clientX: 10, clientY: 10, button: 0 });
  for (const x of [30, 50, 70]) fireEvent.mouseMove(window, { clientX: x, clientY: 10 });
  expect(liveStrokes()).toHaveLength(1);
  fireEvent.click(screen.getByLabelText("选择 / 框选，快捷键 V"));
  expect(liveStrokes()).toHaveLength(0);
  expect(strokes()).toHaveLength(1);
  // Later moves and the release belong to nothing.
  fireEvent.mouseMove(window, { clientX: 200, clientY: 10 });
  fireEvent.mouseUp(window, { clientX: 200, clientY: 10 });
  expect(strokes()).toHaveLength(1);
  expect(strokes()[0]!.getAttribute("d")).not.toContain("200");
});

it("makes the selected strokes an active image node on its picture", async () => {
  // The page's canvas and its PNG encoder, which the test document lacks.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => new Proxy({}, { get: () => () => undefined, set: () => true }) as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done(new Blob(["png"], { type: "image/png" })));
  // The test document cannot make an address of a blob read back from IndexedDB; the node then shows a temporary one.
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const store = await renderApp();
  const canvas = screen.getByTestId("canvas");
  fireEvent.click(screen.getByTestId("left-toolbar-doodle"));
  fireEvent.mouseDown(canvas, { clientX: 100, clientY: 100, button: 0 });
  for (const x of [120, 140]) fireEvent.mouseMove(window, { clientX: x, clientY: 120 });
  fireEvent.mouseUp(window, { clientX: 140, clientY: 120 });
  fireEvent.click(screen.getByLabelText("选择 / 框选，快捷键 V"));
  fireEvent.mouseDown(canvas, { clientX: 90, clientY: 90, button: 0 });
  fireEvent.mouseMove(window, { clientX: 150, clientY: 130 });
  fireEvent.mouseUp(window, { clientX: 150, clientY: 130 });
  fireEvent.click(screen.getByText("创建画板"));

  await screen.findByText("已创建画板图片节点", undefined, { timeout: 10_000 });
  const [node] = store.getState().nodes;
  const view = store.getState().view;
  expect(node).toMatchObject({ type: "input-image", nodeName: "涂鸦画板" });
  expect(node!.content).toMatch(/^blob:/);
  expect((await assetStore.getAllAssetIds()).filter((id) => id.startsWith("doodle_board_"))).toHaveLength(1);
  // The picture covers the stroke grown by half its width plus 1, at the stroke's place.
  const grow = 2.75 / 2 + 1;
  expect(node!.x).toBeCloseTo((100 - view.x) / view.zoom - grow);
  expect([node!.width, node!.height]).toEqual([Math.ceil(40 / view.zoom + 2 * grow), Math.ceil(20 / view.zoom + 2 * grow)]);
  expect(store.getState().selectedNodeId).toBe(node!.id);
  expect(strokes()).toHaveLength(1);
});

it("hands the canvas menus' openers to the bodies that take them", async () => {
  const opened: Array<{ open(menu: NodeContextMenuState | null): void }> = [];
  const unregister = registerNodeBody({
    type: "preview",
    props: ["setPreviewContextMenu"],
    Body: (p) => {
      const { node, setPreviewContextMenu } = p as { node: { id: string }; setPreviewContextMenu(m: NodeContextMenuState | null): void };
      opened.push({ open: setPreviewContextMenu });
      return <div data-testid="preview-body" onContextMenu={(e) => setPreviewContextMenu({ visible: true, x: e.clientX, y: e.clientY, nodeId: node.id, item: { url: "a.png" } })} />;
    },
  });
  try {
    const store = createEditorStore();
    store.getState().setNodes([testNode("p1", "preview")]);
    await renderApp(store);
    // The menu stays mounted for its dialogs; its slot tells whether it is open.
    const shown = () => document.querySelector('[data-panel-slot="preview-context-menu"]')?.getAttribute("data-open") === "true";
    expect(shown()).toBe(false);
    fireEvent.contextMenu(screen.getByTestId("preview-body"), { clientX: 40, clientY: 50 });
    await waitFor(() => expect(shown()).toBe(true), { timeout: 10_000 });
    act(() => opened.at(-1)!.open(null));
    await waitFor(() => expect(shown()).toBe(false), { timeout: 10_000 });
  } finally {
    unregister();
  }
});

it("hands the video bodies the frame menu opener and one key-frame holder", async () => {
  const seen: Record<string, unknown>[] = [];
  const unregister = registerNodeBody({ type: "video-input", props: ["setFrameContextMenu", "frameSelectionRef"], Body: (p) => (seen.push(p), null) });
  try {
    const store = createEditorStore();
    store.getState().setNodes([testNode("v1", "video-input"), testNode("v2", "video-input", { x: 300 })]);
    await renderApp(store);
    const [a, b] = [seen.find((p) => (p.node as { id: string }).id === "v1")!, seen.find((p) => (p.node as { id: string }).id === "v2")!];
    expect(typeof a.setFrameContextMenu).toBe("function");
    expect(a.frameSelectionRef).toEqual({ current: null });
    expect(a.frameSelectionRef).toBe(b.frameSelectionRef);
  } finally {
    unregister();
  }
});

const drawTextBox = () => {
  fireEvent.click(screen.getByTestId("left-toolbar-text"));
  const canvas = screen.getByTestId("canvas");
  fireEvent.mouseDown(canvas, { clientX: 100, clientY: 100, button: 0 });
  fireEvent.mouseUp(window, { clientX: 300, clientY: 180, button: 0 });
  return document.querySelector<HTMLElement>("[data-text-box-id]")!;
};

it.each([
  ["dark", "#e4e4e7"],
  ["light", "#111111"],
])("a box drawn on the %s theme starts in a colour readable there", async (theme, color) => {
  localStorage.setItem("corvalendix_theme", JSON.stringify(theme));
  const store = await renderApp();
  drawTextBox();
  expect(store.getState().canvasTextBoxes.map((b) => b.color)).toEqual([color]);
});

it("shows the selected box's tool bar when not editing, whose choices change the box and keep the selection", async () => {
  const store = await renderApp();
  const box = drawTextBox();
  const bar = () => document.querySelector<HTMLElement>("[data-text-box-toolbar]");
  expect(bar()).toBeNull();  // hidden while editing
  fireEvent.blur(within(box).getByPlaceholderText("输入文本..."));
  expect(bar()).not.toBeNull();
  const b = within(bar()!);
  expect((b.getByLabelText("字号") as HTMLSelectElement).value).toBe("48");
  fireEvent.change(b.getByLabelText("字号"), { target: { value: "20" } });
  fireEvent.change(b.getByTitle("字体"), { target: { value: "mono" } });
  fireEvent.mouseDown(b.getByTitle("粗体"));
  fireEvent.click(b.getByTitle("粗体"));
  fireEvent.click(b.getByTitle("删除线"));
  fireEvent.click(b.getByTitle("居中"));
  fireEvent.change(b.getByTitle("颜色"), { target: { value: "#ff0000" } });
  expect(store.getState().canvasTextBoxes[0]).toMatchObject({ fontSize: 20, fontFamily: "mono", bold: true, italic: false, strike: true, align: "center", color: "#ff0000" });
  // Presses on the bar never reached the canvas: the box is still selected.
  expect(bar()).not.toBeNull();
  expect(box.firstElementChild).toHaveStyle({ fontSize: "20px", fontWeight: "700" });
});

it.each([
  [15, 14],
  [22, 20],
  [47, 48],
  [100, 72],
  [5, 14],
])("a box of size %i shows %i in the size list", (size, shown) => {
  expect(nearestTextBoxSize(size)).toBe(shown);
});
