import { render } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import type { CanvasView } from "./types";
import { findWheelScroll, useCanvasWheel } from "./wheel";

function Canvas({ view, setView, locked = false }: { view: CanvasView; setView: (v: CanvasView) => void; locked?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useCanvasWheel({ canvasRef: ref, getView: () => view, setView, isZoomLocked: locked });
  return (
    <div ref={ref} data-testid="canvas">
      <div className="node-wrapper">
        <div className="grid overflow-y-auto" data-testid="grid" style={{ overflowY: "auto" }}>
          <span data-testid="cell">cell</span>
        </div>
        <textarea data-testid="text" data-scrollable="true" />
        <div data-model-select-area="true">
          <span data-testid="model">m</span>
        </div>
        <span data-testid="plain">plain</span>
      </div>
    </div>
  );
}

const wheel = (el: Element, deltaY: number, init: WheelEventInit = {}) => {
  const e = new WheelEvent("wheel", { deltaY, clientX: 400, clientY: 300, bubbles: true, cancelable: true, ...init });
  el.dispatchEvent(e);
  return e;
};

describe("the wheel over the canvas", () => {
  it("zooms around the pointer and announces canvas activity", () => {
    const setView = vi.fn();
    const activity = vi.fn();
    window.addEventListener("canvasActivity", activity);
    const { getByTestId } = render(<Canvas view={{ x: 0, y: 0, zoom: 1 }} setView={setView} />);
    const e = wheel(getByTestId("plain"), 100);
    expect(e.defaultPrevented).toBe(true);
    expect(setView).toHaveBeenCalledWith({ x: 40, y: 30, zoom: 0.9 });
    expect(activity).toHaveBeenCalledTimes(1);
    window.removeEventListener("canvasActivity", activity);
  });

  it("scrolls a node's image grid, clamped, instead of zooming", () => {
    const setView = vi.fn();
    const { getByTestId } = render(<Canvas view={{ x: 0, y: 0, zoom: 1 }} setView={setView} />);
    const grid = getByTestId("grid");
    Object.defineProperty(grid, "scrollHeight", { value: 500 });
    Object.defineProperty(grid, "clientHeight", { value: 200 });
    wheel(getByTestId("cell"), 120);
    wheel(getByTestId("cell"), 500);
    expect(grid.scrollTop).toBe(300);
    expect(setView).not.toHaveBeenCalled();
  });

  it("stops over a model list and neither zooms nor cancels when locked", () => {
    const setView = vi.fn();
    const { getByTestId, unmount } = render(<Canvas view={{ x: 0, y: 0, zoom: 1 }} setView={setView} />);
    expect(wheel(getByTestId("model"), 100).defaultPrevented).toBe(true);
    expect(setView).not.toHaveBeenCalled();
    unmount();
    const locked = render(<Canvas view={{ x: 0, y: 0, zoom: 1 }} setView={setView} locked />);
    expect(wheel(locked.getByTestId("plain"), 100).defaultPrevented).toBe(false);
    expect(setView).not.toHaveBeenCalled();
  });

  it("lets a marked text area scroll", () => {
    const { getByTestId } = render(<Canvas view={{ x: 0, y: 0, zoom: 1 }} setView={vi.fn()} />);
    const canvas = getByTestId("canvas");
    expect(findWheelScroll(getByTestId("text"), canvas)).toMatchObject({ kind: "scroll", clamp: false });
    expect(findWheelScroll(getByTestId("plain"), canvas)).toBeNull();
  });
});
