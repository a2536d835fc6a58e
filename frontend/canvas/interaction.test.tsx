import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFreshStore } from "../editor/test-support";
import { useFrameDocument } from "../frame/useFrameDocument";
import { connectionLineOptimizer, performanceConfig, resetPerformanceStoreForTests, type PresetName } from "./chrome/performance";
import { CanvasPage } from "./CanvasPage";
import { startHoldToDrag } from "./holdToDrag";
import type { NodeRecord } from "./types";

beforeEach(() => {
  resetPerformanceStoreForTests();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const node = (id: string, type = "gen-image"): NodeRecord => ({ id, type, x: 0, y: 0, width: 200, height: 150, content: "", prompt: "", settings: {}, nodeName: id });

let latestNodes: () => NodeRecord[] = () => [];
const NONE: NodeRecord[] = [];
function Harness({ seed = NONE }) {
  const doc = useFrameDocument(useFreshStore());
  latestNodes = () => doc.canvas.nodes;
  const { setNodes } = doc.canvas;
  useEffect(() => setNodes(seed), [setNodes, seed]);
  return <CanvasPage {...doc.canvas} display={{ isDark: true, showGrid: false, showSnap: false, showMinimap: false, backgroundColor: "#000", hideConnections: false }} />;
}

const canvas = () => screen.getByTestId("canvas");
const frame = (id: string) => document.querySelector<HTMLElement>(`.node-wrapper[data-node-id="${id}"]`)!;
const preset = () => performanceConfig.getCurrentPreset();

describe("the render preset follows canvas releases", () => {
  it.each<[string, PresetName, () => void]>([
    ["a click on the bare canvas", "balanced", () => {
      fireEvent.mouseDown(canvas(), { button: 0, clientX: 50, clientY: 50 });
      fireEvent.mouseUp(canvas(), { button: 0, clientX: 50, clientY: 50 });
    }],
    ["a middle-button pan", "balanced", () => {
      fireEvent.mouseDown(canvas(), { button: 1, clientX: 50, clientY: 50 });
      fireEvent.mouseMove(window, { clientX: 80, clientY: 50 });
      fireEvent.mouseUp(window, { button: 1, clientX: 80, clientY: 50 });
    }],
    ["a release outside the canvas with no gesture", "speed-first", () => fireEvent.mouseUp(document.body, { button: 0 })],
  ])("start-up is speed-first; %s → %s", (_name, expected, act) => {
    render(<Harness />);
    expect(preset()).toBe("speed-first");
    act();
    expect(preset()).toBe(expected);
  });

  it("a pan drops to speed-first while it runs; the release restores balanced unless the network is busy", async () => {
    render(<Harness />);
    const pan = (from: number, to: number) => {
      fireEvent.mouseDown(canvas(), { button: 0, clientX: from, clientY: 50 });
      fireEvent.mouseMove(window, { clientX: to, clientY: 50 });
    };
    fireEvent.mouseUp(canvas(), { button: 0 });
    expect(preset()).toBe("balanced");
    pan(50, 53);
    expect(preset()).toBe("balanced"); // 3 px is no pan yet
    fireEvent.mouseMove(window, { clientX: 54, clientY: 50 });
    expect(preset()).toBe("speed-first");
    fireEvent.mouseUp(window, { clientX: 54, clientY: 50 });
    expect(preset()).toBe("balanced");

    // Three requests in flight: the optimizer holds speed-first and a release does not override it.
    const settle: Array<() => void> = [];
    const target = { fetch: (() => new Promise<Response>((r) => settle.push(() => r(new Response("ok"))))) as typeof fetch };
    connectionLineOptimizer.install(target);
    vi.useFakeTimers();
    const calls = [target.fetch("/a"), target.fetch("/b"), target.fetch("/c")];
    expect(preset()).toBe("speed-first");
    pan(50, 90);
    fireEvent.mouseUp(window, { clientX: 90, clientY: 50 });
    expect(preset()).toBe("speed-first");
    settle.forEach((s) => s());
    await Promise.all(calls);
    await vi.advanceTimersByTimeAsync(400);
    expect(connectionLineOptimizer.isBusy).toBe(false);
    expect(preset()).toBe("balanced");
  });
});

describe("a node drag commits after the active preset's delay", () => {
  it.each<[PresetName, number]>([["quality-first", 50], ["balanced", 80]])("%s: the record moves %i ms after the last move", (name, delay) => {
    vi.useFakeTimers();
    render(<Harness seed={[node("n")]} />);
    performanceConfig.setPreset(name);
    fireEvent.mouseDown(frame("n"), { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(window, { clientX: 140, clientY: 120 });
    act(() => vi.advanceTimersByTime(delay - 1));
    expect(latestNodes()[0]).toMatchObject({ x: 0, y: 0 });
    act(() => vi.advanceTimersByTime(1));
    expect(latestNodes()[0]).toMatchObject({ x: 40, y: 20 });
    fireEvent.mouseUp(window, { clientX: 140, clientY: 120 });
  });
});

describe("holding still in a node's text field", () => {
  it("drags the node once the hold is over", () => {
    vi.useFakeTimers();
    render(<Harness seed={[node("n")]} />);
    const field = document.createElement("textarea");
    frame("n").append(field);
    const press = new MouseEvent("mousedown", { button: 0, clientX: 100, clientY: 100, bubbles: true });
    field.addEventListener("mousedown", (e) => startHoldToDrag(e, "n", "gen-image"), { once: true });
    field.dispatchEvent(press);
    act(() => vi.advanceTimersByTime(300));
    fireEvent.mouseMove(window, { clientX: 130, clientY: 110 });
    fireEvent.mouseUp(window, { clientX: 130, clientY: 110 });
    expect(latestNodes()[0]).toMatchObject({ x: 30, y: 10 });
  });
});
