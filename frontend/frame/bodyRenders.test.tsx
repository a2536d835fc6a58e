// How often node bodies render on the real canvas page, fed from the store as the app feeds it.
import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import { registerNodeBody } from "./nodeDispatch";
import { renderCanvas, seededStore, testNode as node, testServices } from "./test-support-dispatch";

const renders = new Map<string, number>();
const counted = (p: Record<string, unknown>) => {
  const id = (p.node as NodeRecord).id;
  renders.set(id, (renders.get(id) ?? 0) + 1);
  return <span>{id}</span>;
};
const count = () => Object.fromEntries(renders);

let stops: Array<() => void> = [];
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  // A → B (reads its inputs), A → D (reads its inputs), C stands apart; E reads the whole node list.
  stops = [
    registerNodeBody({ type: "text-node", props: [], Body: counted }),
    registerNodeBody({ type: "gen-image", props: ["getConnectedInputImages"], Body: counted }),
    registerNodeBody({ type: "image-compare", props: ["getConnectedInputImages", "isCompactMode"], Body: counted }),
    registerNodeBody({ type: "camera-movement", props: [], Body: counted }),
    registerNodeBody({ type: "gen-music", props: ["nodes"], Body: counted }),
  ];
});
afterEach(() => {
  stops.forEach((stop) => stop());
  renders.clear();
  vi.restoreAllMocks();
});

function mount() {
  const store = seededStore(
    [
      node("a", "text-node", { x: 100, y: 100 }), node("b", "gen-image", { x: 300, y: 100 }), node("c", "camera-movement", { x: 100, y: 300 }),
      node("d", "image-compare", { x: 300, y: 300 }), node("e", "gen-music", { x: 500, y: 100 }),
    ],
    [{ id: "ab", from: "a", to: "b" }, { id: "ad", from: "a", to: "d" }],
  );
  const services = testServices();
  renderCanvas(store, services);
  renders.clear();
  return store;
}

describe("body renders", () => {
  it("a pan of 100 frames renders no body, also when the pan is committed", () => {
    const store = mount();
    const canvas = screen.getByTestId("canvas");
    fireEvent.mouseDown(canvas, { button: 0, clientX: 700, clientY: 500 });
    for (let i = 1; i <= 100; i++) fireEvent.mouseMove(window, { clientX: 700 + i, clientY: 500 + i / 2 });
    fireEvent.mouseUp(window, { clientX: 800, clientY: 550 });
    expect(store.getState().view).toMatchObject({ x: 100, y: 50 });
    expect(count()).toEqual({});
  });

  it("an edit of A renders A, the nodes it feeds and the bodies that read the whole node list", () => {
    const store = mount();
    act(() => store.getState().updateNode("a", { prompt: "一只猫" }));
    expect(count()).toEqual({ a: 1, b: 1, d: 1, e: 1 });
    renders.clear();
    act(() => store.getState().updateNodeSettings("c", { speed: 2 }));
    expect(count()).toEqual({ c: 1, e: 1 });
  });

  it("a new connection renders only the node it feeds", () => {
    const store = mount();
    act(() => store.getState().setConnections((cs) => [...cs, { id: "cb", from: "c", to: "b" }]));
    expect(count()).toEqual({ b: 1 });
  });
});

describe("a snapshot during a node drag", () => {
  it("shows the document before the drag until mouse up commits it", () => {
    const store = mount();
    const frame = document.querySelector<HTMLElement>('.node-wrapper[data-node-id="c"]')!;
    fireEvent.mouseDown(frame, { button: 0, clientX: 150, clientY: 350 });
    fireEvent.mouseMove(window, { clientX: 180, clientY: 370 });
    fireEvent.mouseMove(window, { clientX: 210, clientY: 390 });
    const mid = store.getState();
    expect(mid.nodes.find((n) => n.id === "c")).toMatchObject({ x: 100, y: 300 });
    expect(mid.dataVersion).toBe(1);
    fireEvent.mouseUp(window, { clientX: 210, clientY: 390 });
    expect(store.getState().nodes.find((n) => n.id === "c")).toMatchObject({ x: 160, y: 340 });
    expect(mid.nodes.find((n) => n.id === "c")).toMatchObject({ x: 100, y: 300 });
  });
});

describe("holding still in a body's text field", () => {
  it("drags the node after 300 ms; a move beyond 8 px first leaves it in place", () => {
    vi.useFakeTimers();
    const stop = registerNodeBody({ type: "camera-movement", props: [], Body: () => <textarea data-testid="field" /> });
    try {
      const store = mount();
      const field = () => screen.getAllByTestId("field")[0]!;
      fireEvent.mouseDown(field(), { button: 0, clientX: 120, clientY: 320 });
      fireEvent.mouseMove(window, { clientX: 130, clientY: 322 });
      act(() => vi.advanceTimersByTime(400));
      fireEvent.mouseUp(window, { clientX: 130, clientY: 322 });
      expect(store.getState().nodes.find((n) => n.id === "c")).toMatchObject({ x: 100, y: 300 });

      fireEvent.mouseDown(field(), { button: 0, clientX: 120, clientY: 320 });
      act(() => vi.advanceTimersByTime(300));
      fireEvent.mouseMove(window, { clientX: 170, clientY: 360 });
      fireEvent.mouseUp(window, { clientX: 170, clientY: 360 });
      act(() => vi.advanceTimersByTime(200));
      expect(store.getState().nodes.find((n) => n.id === "c")).toMatchObject({ x: 150, y: 340 });
    } finally {
      stop();
      vi.useRealTimers();
    }
  });
});
