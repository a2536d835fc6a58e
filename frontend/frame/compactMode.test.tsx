import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { CanvasPage } from "../canvas/CanvasPage";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { useCompactMode, type CompactMode } from "./compactMode";
import { useFrameDocument } from "./useFrameDocument";
import { useFreshStore } from "../editor/test-support";
import { useLatest } from "../common/useLatest";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const node = (id: string, type: string, x: number, y: number, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x, y, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...over,
});

let compact: CompactMode;
let current: NodeRecord[] = [];

function Framed({ nodes, connections = [] }: { nodes: NodeRecord[]; connections?: ConnectionRecord[] }) {
  const doc = useFrameDocument(useFreshStore());
  const { setNodes, setConnections } = doc.canvas;
  // The props seed the document once; later renders leave it to the gestures under test.
  const seed = useLatest({ nodes, connections });
  useEffect(() => {
    setNodes(seed.current.nodes);
    setConnections(seed.current.connections);
  }, [seed, setNodes, setConnections]);
  compact = useCompactMode({ nodes: doc.canvas.nodes, connections: doc.canvas.connections, setNodes, zoom: doc.canvas.view.zoom, isDark: true });
  current = doc.canvas.nodes;
  return (
    <CanvasPage
      {...doc.canvas}
      contentLayer={compact.contentLayer}
      compactModeIds={compact.compactModeIds}
      onToggleCompactModeForSelection={compact.onToggleCompactModeForSelection}
    />
  );
}

function boxSelectAll() {
  fireEvent.mouseDown(screen.getByTestId("canvas"), { button: 0, ctrlKey: true, clientX: 1, clientY: 1 });
  fireEvent.mouseMove(window, { clientX: 900, clientY: 700 });
  fireEvent.mouseUp(window, { clientX: 900, clientY: 700 });
}

const wrapper = (id: string) => document.querySelector<HTMLElement>(`.node-wrapper[data-node-id="${id}"]`)!;
function expectBox(id: string, expected: { x: number; y: number; width: number; height: number }) {
  const n = current.find((x) => x.id === id)!;
  for (const k of ["x", "y", "width", "height"] as const) expect(n[k], `${id}.${k}`).toBeCloseTo(expected[k], 6);
}

it("switches the selection into compact mode, scales it by a corner and leaves it through the close button", () => {
  render(<Framed nodes={[node("a", "input-image", 100, 100, { content: "a.png" }), node("b", "input-image", 300, 200, { content: "b.png" })]} />);
  boxSelectAll();
  const toggle = screen.getByRole("switch", { name: "简洁模式" });
  expect(toggle).toHaveAttribute("aria-checked", "false");
  fireEvent.click(toggle);
  expect([...compact.compactModeIds].sort()).toEqual(["a", "b"]);
  expect(screen.getByRole("switch", { name: "简洁模式" })).toHaveAttribute("aria-checked", "true");
  expect(wrapper("a")).toHaveClass("group-preview-collapsed");

  const frame = screen.getByTestId("compact-frame");
  expect([frame.style.left, frame.style.top, frame.style.width, frame.style.height]).toEqual(["100px", "100px", "300px", "200px"]);
  fireEvent.change(screen.getByPlaceholderText("标签"), { target: { value: "镜头" } });
  expect(compact.compactLabel).toBe("镜头");

  // Drag the north-west corner up-left by 100 × 50 screen pixels: the south-east corner stays at (400, 300).
  const nw = document.querySelector('[data-compact-corner="nw"]')!;
  expect(nw).toHaveAttribute("title", "拖拽拉伸");
  fireEvent.mouseDown(nw, { button: 0, clientX: 100, clientY: 100 });
  expect(document.body).toHaveClass("canvas-interacting");
  fireEvent.mouseMove(window, { clientX: 40, clientY: 60 });
  fireEvent.mouseUp(window, { clientX: 0, clientY: 50 });
  expect(document.body).not.toHaveClass("canvas-interacting");
  expectBox("a", { x: 0, y: 50, width: 400 / 3, height: 125 });
  expectBox("b", { x: 800 / 3, y: 175, width: 400 / 3, height: 125 });
  // A mouse move after the release changes nothing.
  fireEvent.mouseMove(window, { clientX: 500, clientY: 500 });
  expectBox("a", { x: 0, y: 50, width: 400 / 3, height: 125 });

  fireEvent.click(screen.getByTitle("退出简洁模式"));
  expect(compact.compactModeIds.size).toBe(0);
  expect(screen.queryByTestId("compact-frame")).toBeNull();
  expect(wrapper("a")).not.toHaveClass("group-preview-collapsed");
});

it("opens the upstream information under a compact node and closes it", () => {
  const nodes = [
    node("img", "input-image", 0, 0, { content: "ref.png" }),
    node("gen", "gen-image", 200, 0, { prompt: " 雨夜的街道 " }),
    node("pv", "preview", 400, 0, { content: "out.png", width: 120, height: 80 }),
  ];
  const connections = [{ id: "c1", from: "img", to: "gen" }, { id: "c2", from: "gen", to: "pv" }];
  render(<Framed nodes={nodes} connections={connections} />);
  // Outside compact mode a click opens nothing.
  act(() => compact.onCompactModeImageClick("pv"));
  expect(screen.queryByTestId("upstream-info")).toBeNull();

  act(() => compact.onToggleCompactModeForSelection(["pv"], true));
  act(() => compact.onCompactModeImageClick("pv"));
  const card = screen.getByTestId("upstream-info");
  expect(card).toHaveTextContent("上游信息");
  expect(screen.getByTestId("upstream-prompt")).toHaveTextContent("雨夜的街道");
  expect(card.querySelector("img")).toHaveAttribute("src", "ref.png");
  // Under the anchor, as wide as it.
  expect([card.style.left, card.style.top, card.style.width, card.style.minHeight]).toEqual(["400px", "88px", "120px", "100px"]);
  fireEvent.click(screen.getByTitle("关闭"));
  expect(screen.queryByTestId("upstream-info")).toBeNull();
  // The transparent layer behind it closes it too.
  act(() => compact.onCompactModeImageClick("pv"));
  fireEvent.click(screen.getByTestId("upstream-info-backdrop"));
  expect(screen.queryByTestId("upstream-info")).toBeNull();
});

it("closes the prompt preview when the lightbox opens", () => {
  let open = false;
  function WithLightbox() {
    const doc = useFrameDocument(useFreshStore());
    const { setNodes } = doc.canvas;
    useEffect(() => setNodes([node("img", "input-image", 0, 0, { content: "ref.png" })]), [setNodes]);
    compact = useCompactMode({ nodes: doc.canvas.nodes, connections: [], setNodes, zoom: 1, isDark: false, lightboxOpen: open });
    return <div data-testid="layer">{compact.contentLayer}</div>;
  }
  const view = render(<WithLightbox />);
  act(() => compact.onToggleCompactModeForSelection(["img"], true));
  act(() => compact.onCompactModeImageClick("img"));
  expect(screen.getByTestId("upstream-info")).not.toHaveTextContent("暂无提示词与输入图信息");
  open = true;
  view.rerender(<WithLightbox />);
  expect(screen.queryByTestId("upstream-info")).toBeNull();
});
