import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";
import { FOCUS_ANIMATION_MS, FOCUS_RIPPLE_MS } from "./nodeFocus";
import { useNodeFocus, type NodeFocus } from "./useNodeFocus";

const media = (id: string, x: number, y: number): NodeRecord => ({
  id, type: "input-image", x, y, width: 200, height: 100, content: "pic.png", prompt: "", settings: {}, nodeName: id,
});

let api: NodeFocus;
let state: { view: CanvasView; active: string | null; selected: ReadonlySet<string> };

function Harness({ nodes, connections = [] }: { nodes: NodeRecord[]; connections?: ConnectionRecord[] }) {
  const [view, setView] = useState<CanvasView>({ x: 0, y: 0, zoom: 2 });
  const [active, setActive] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set(["stale"]));
  const canvasRef = useRef<HTMLDivElement>(null);
  api = useNodeFocus({ nodes, connections, view, setView, selectedNodeId: active, setSelectedNodeId: setActive, setSelectedNodeIds: setSelected, canvasRef });
  state = { view, active, selected };
  return (
    <div ref={canvasRef}>
      <textarea data-testid="field" />
      <select data-testid="choice"><option>a</option></select>
      <div data-testid="editable" contentEditable suppressContentEditableWarning />
      {api.rippleLayer}
    </div>
  );
}

// The canvas reports no size under jsdom, so the window's 1024 × 768 is the viewport.
const centred = (n: NodeRecord, zoom: number) => ({ x: 512 - (n.x + n.width / 2) * zoom, y: 384 - (n.y + n.height / 2) * zoom, zoom });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const tab = (target: Element | Window = window, shiftKey = false) => fireEvent.keyDown(target, { key: "Tab", shiftKey });
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("Tab focus", () => {
  const a = media("a", 0, 0);
  const b = media("b", 1000, 600);

  it("animates to the next media node, selects only it and plays the ripple", () => {
    render(<Harness nodes={[b, a]} />);
    let notPrevented = true;
    act(() => {
      notPrevented = tab();
    });
    expect(notPrevented).toBe(false);
    expect(state.active).toBe("a");
    expect([...state.selected]).toEqual(["a"]);
    const ripple = screen.getByTestId("node-focus-ripple");
    expect(ripple).toHaveClass("node-focus-ripple");
    expect([ripple.style.width, ripple.style.left]).toEqual(["270px", `${100 - 135}px`]);

    advance(FOCUS_ANIMATION_MS / 2);
    // Half the time is half the way on a symmetric curve.
    expect(state.view.x).toBeGreaterThan(0.2 * centred(a, 2).x);
    expect(state.view.x).toBeLessThan(0.8 * centred(a, 2).x);
    advance(FOCUS_ANIMATION_MS);
    expect(state.view).toEqual(centred(a, 2));

    act(() => void tab());
    advance(FOCUS_ANIMATION_MS + 50);
    expect(state.active).toBe("b");
    expect(state.view).toEqual(centred(b, 2));
  });

  it("lets a newer animation replace an older one", () => {
    render(<Harness nodes={[a, b]} />);
    act(() => void tab());
    advance(100);
    act(() => void tab(window, true)); // from a back to the last, b
    advance(FOCUS_ANIMATION_MS * 2);
    expect(state.active).toBe("b");
    expect(state.view).toEqual(centred(b, 2));
  });

  it("removes the ripple 2200 ms after it last started", () => {
    render(<Harness nodes={[a, b]} />);
    act(() => void tab());
    advance(FOCUS_RIPPLE_MS - 500);
    act(() => void tab());
    advance(FOCUS_RIPPLE_MS - 100);
    expect(screen.getByTestId("node-focus-ripple").getAttribute("data-ripple-node-id")).toBe("b");
    advance(200);
    expect(screen.queryByTestId("node-focus-ripple")).toBeNull();
  });

  it.each(["field", "choice", "editable"])("leaves Tab to a focused %s", (id) => {
    render(<Harness nodes={[a, b]} />);
    const el = screen.getByTestId(id);
    el.focus();
    let notPrevented = false;
    act(() => {
      notPrevented = tab(el);
    });
    expect(notPrevented).toBe(true);
    advance(FOCUS_ANIMATION_MS * 2);
    expect(state.active).toBeNull();
    expect(state.view).toEqual({ x: 0, y: 0, zoom: 2 });
  });

  it("does nothing, not even stopping the key, without a media node", () => {
    render(<Harness nodes={[{ ...a, type: "text-node" }]} />);
    let notPrevented = false;
    act(() => {
      notPrevented = tab();
    });
    expect(notPrevented).toBe(true);
    expect(state.active).toBeNull();
  });
});

it("jumps to the located node without animation", () => {
  const gen = { ...media("gen", 400, 200), type: "gen-image" };
  const preview = { ...media("pv", 900, 900), type: "preview" };
  render(<Harness nodes={[gen, preview]} connections={[{ id: "c", from: "gen", to: "pv" }]} />);
  act(() => api.onLocateToNode({ targetPreviewId: "deleted", sourceNodeId: "gen" }));
  expect(state.view).toEqual(centred(preview, 2));
  expect(state.active).toBe("pv");
  expect([...state.selected]).toEqual(["pv"]);
  act(() => api.onLocateToNode({ targetPreviewId: "nobody" }));
  expect(state.active).toBe("pv");
});
