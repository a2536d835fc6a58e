import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFreshStore } from "../editor/test-support";
import { useFrameDocument } from "../frame/useFrameDocument";
import { CanvasPage } from "./CanvasPage";
import { renderCounts, rendersOf, resetRenderCounts } from "./renderCounts";
import type { ConnectionRecord, NodeRecord } from "./types";
import { viewTransform } from "./view";
import { ZOOM_SETTLE_MS } from "./zoomGesture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const node = (id: string, x: number, y: number): NodeRecord => ({
  id, type: "text-node", x, y, width: 200, height: 150, content: "", prompt: "", settings: {}, nodeName: id,
});
// The viewport is the window, 1024 x 768: one node at its centre, one towards a corner, one at the side.
const SEED = [node("centre", 412, 309), node("corner", 800, 600), node("side", 60, 500)];
const LINKS: ConnectionRecord[] = [{ id: "e1", from: "centre", to: "corner" }];

let doc: ReturnType<typeof useFrameDocument>;
const keep = (d: ReturnType<typeof useFrameDocument>) => (doc = d);
function Harness({ onDoc = keep }: { onDoc?: typeof keep }) {
  const frameDoc = useFrameDocument(useFreshStore());
  onDoc(frameDoc);
  const { setNodes, setConnections } = frameDoc.canvas;
  useEffect(() => {
    setNodes(SEED);
    setConnections(LINKS);
    // Seeded once, like a loaded project.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <CanvasPage {...frameDoc.canvas} display={{ isDark: true, showGrid: false, showSnap: false, showMinimap: false, backgroundColor: "#000", hideConnections: false }} />;
}

const content = () => screen.getByTestId("canvas-content");
const frame = (id: string) => document.querySelector<HTMLElement>(`.node-wrapper[data-node-id="${id}"]`);
const qualities = () => Object.fromEntries(SEED.map((n) => [n.id, frame(n.id)?.dataset.renderQuality]));
const wheel = (deltaY: number) => fireEvent.wheel(screen.getByTestId("canvas"), { deltaY, clientX: 512, clientY: 384 });

describe("a wheel zoom gesture", () => {
  it("renders no frame and no body until it settles, then applies the quality tiers once", () => {
    render(<Harness />);
    const before = qualities();
    expect(before).toEqual({ centre: "high", corner: "medium", side: "medium" });
    resetRenderCounts();
    for (let i = 0; i < 6; i++) {
      wheel(-100);
      act(() => vi.advanceTimersByTime(ZOOM_SETTLE_MS / 3));
    }
    const zoom = Math.round(1.1 ** 6 * 10000) / 10000;
    expect(content().style.transform).toMatch(new RegExp(`scale\\(${zoom}\\)$`));
    expect(content().style.willChange).toBe("transform");
    expect(renderCounts()).toEqual({ frame: 0, body: 0, frameMounts: 0, bodyMounts: 0 });
    expect(doc.canvas.view.zoom).toBe(1);
    expect(qualities()).toEqual(before);

    act(() => vi.advanceTimersByTime(ZOOM_SETTLE_MS));
    expect(doc.canvas.view.zoom).toBe(zoom);
    expect(content().style.transform).toBe(viewTransform(doc.canvas.view));
    // Promotion dropped: the layer is drawn again at the new scale.
    expect(content().style.willChange).toBe("");
    const drawn = SEED.filter((n) => frame(n.id));
    expect(drawn.map((n) => [n.id, rendersOf("frame", n.id), rendersOf("body", n.id)])).toEqual(drawn.map((n) => [n.id, 1, 1]));
    // Zoomed in on the centre, the nodes off it drop a tier.
    expect(qualities()).toEqual({ centre: "high", corner: "low", side: "low" });
  });

  it("is committed by a press, so the gesture that follows starts from the view shown", () => {
    render(<Harness />);
    wheel(100);
    const shown = content().style.transform;
    expect(doc.canvas.view.zoom).toBe(1);
    fireEvent.mouseDown(screen.getByTestId("canvas"), { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(window, { clientX: 140, clientY: 100 });
    act(() => vi.advanceTimersByTime(20));
    fireEvent.mouseUp(window, { clientX: 140, clientY: 100 });
    expect(doc.canvas.view.zoom).toBe(0.9);
    expect(shown).toBe(viewTransform({ ...doc.canvas.view, x: doc.canvas.view.x - 40 }));
  });

  it("gives way to a view set from outside", () => {
    render(<Harness />);
    wheel(100);
    act(() => doc.canvas.setView({ x: 10, y: 20, zoom: 2 }));
    act(() => vi.advanceTimersByTime(ZOOM_SETTLE_MS * 2));
    expect(doc.canvas.view).toEqual({ x: 10, y: 20, zoom: 2 });
    expect(content().style.transform).toBe(viewTransform({ x: 10, y: 20, zoom: 2 }));
    expect(content().style.willChange).toBe("");
  });
});

it("dragging a node re-renders that node's frame only, also when its position is committed", () => {
  render(<Harness />);
  resetRenderCounts();
  fireEvent.mouseDown(frame("centre")!, { button: 0, clientX: 500, clientY: 380 });
  for (let i = 1; i <= 5; i++) {
    fireEvent.mouseMove(window, { clientX: 500 + 20 * i, clientY: 380 + 10 * i });
    // Past the commit delay: the record follows the drag.
    act(() => vi.advanceTimersByTime(100));
  }
  fireEvent.mouseUp(window, { clientX: 600, clientY: 430 });
  act(() => vi.advanceTimersByTime(100));
  expect(doc.canvas.nodes.find((n) => n.id === "centre")).toMatchObject({ x: 512, y: 359 });
  expect(rendersOf("frame", "centre")).toBeGreaterThan(0);
  expect(["corner", "side"].map((id) => rendersOf("frame", id) + rendersOf("body", id))).toEqual([0, 0]);
});
