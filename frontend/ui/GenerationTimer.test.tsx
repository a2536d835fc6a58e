import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NodeFrame, type NodeFrameHandlers } from "../canvas/NodeFrame";
import { rendersOf, resetRenderCounts } from "../canvas/renderCounts";
import type { NodeRecord } from "../canvas/types";
import { dispatchFrameEvent, type FrameEventDetails } from "../editor/events";
// The application's own wiring puts the badge into the frame.
import "../frame/nodeDispatch";
import { GeneratingBadge, GenerationTimer } from "./GenerationTimer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const timer = () => screen.queryByTestId("generation-timer")?.textContent ?? null;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("GenerationTimer", () => {
  it("counts tenths of a second while generating and starts again from zero for the next run", () => {
    const { rerender } = render(<GenerationTimer isGenerating nodeId="n1" modelId="flux" />);
    expect(timer()).toBe("0.0s");
    advance(1500);
    expect(timer()).toBe("1.5s");
    rerender(<GenerationTimer isGenerating={false} nodeId="n1" modelId="flux" />);
    expect(timer()).toBeNull();
    advance(2000);
    rerender(<GenerationTimer isGenerating nodeId="n1" modelId="flux" />);
    expect(timer()).toBe("0.0s");
    advance(300);
    expect(timer()).toBe("0.3s");
  });

  type Case = [string, string, keyof FrameEventDetails, FrameEventDetails["klingO1VideoComplete"] | FrameEventDetails["assetDownloadComplete"], boolean];
  it.each<Case>([
    ["a Kling O1 video arriving", "kling-o1", "klingO1VideoComplete", { taskId: "t1" }, true],
    ["an asset named after the node", "kling_o1_pro", "assetDownloadComplete", { assetId: "asset_node-7_1" }, true],
    ["an asset of an omni-video run", "omni-video", "assetDownloadComplete", { assetId: "node-7" }, true],
    ["an asset of another node", "kling-o1", "assetDownloadComplete", { assetId: "asset_node-8_1" }, false],
    ["a Kling O1 event for a model of another family", "kling-v2", "klingO1VideoComplete", { taskId: "t1" }, false],
  ])("%s: stopped %#", (_what, modelId, event, detail, stops) => {
    render(<GenerationTimer isGenerating nodeId="node-7" modelId={modelId} />);
    advance(500);
    act(() => dispatchFrameEvent(event, detail as never));
    advance(500);
    // A stopped timer disappears although the node still counts as generating.
    expect(timer()).toBe(stops ? null : "1.0s");
  });

  it("a stopped Kling O1 timer runs again on the node's next generation", () => {
    const { rerender } = render(<GenerationTimer isGenerating nodeId="node-7" modelId="kling-o1" />);
    act(() => dispatchFrameEvent("assetDownloadComplete", { assetId: "node-7" }));
    expect(timer()).toBeNull();
    rerender(<GenerationTimer isGenerating={false} nodeId="node-7" modelId="kling-o1" />);
    rerender(<GenerationTimer isGenerating nodeId="node-7" modelId="kling-o1" />);
    advance(200);
    expect(timer()).toBe("0.2s");
  });
});

describe("GeneratingBadge", () => {
  it("shows the running timer only while generating", () => {
    const { rerender } = render(<GeneratingBadge isGenerating={false} isDark nodeId="n" modelId="m" />);
    expect(screen.queryByTestId("generating-badge")).toBeNull();
    rerender(<GeneratingBadge isGenerating isDark nodeId="n" modelId="m" />);
    advance(700);
    expect(screen.getByTestId("generating-badge").textContent).toBe("0.7s");
  });
});

const noop = () => {};
const handlers: NodeFrameHandlers = {
  onMouseDown: noop, onConnectRelease: noop, onStartResize: noop, onStartConnectFromOutput: noop, onStartConnectFromInput: noop, onOutputHover: noop, registerElement: noop,
};
const node = (type: string, isGenerating: boolean): NodeRecord => ({
  id: "n1", type, x: 0, y: 0, width: 300, height: 200, content: "", prompt: "", settings: { model: "kling-o1" }, nodeName: "n1", isGenerating,
});
const renderFrame = (n: NodeRecord) => render(<NodeFrame node={n} selected={false} folded={false} lowQuality hideBorder isDark handlers={handlers} />);

describe("the node frame's run badge", () => {
  it.each([
    ["gen-image", true, true], ["gen-video", true, true], ["motion-control", true, true], ["rh-app", true, true], ["rh-comfy", true, true],
    ["storyboard-chart-node", true, true], ["gen-image", false, false], ["text-node", true, false], ["custom-agent", true, false],
  ])("%s generating=%s shows it: %s", (type, generating, shown) => {
    renderFrame(node(type, generating));
    const slot = screen.queryByTestId("generating-badge-slot");
    expect(!!slot).toBe(shown);
    if (!slot) return;
    expect(slot.style.top).toBe("-44px");
    // The badge stands outside the node's box, so the frame must not clip its paint.
    expect(document.querySelector<HTMLElement>(".node-wrapper")?.style.contain).toBe("layout style");
  });

  it("passes the node's id and model, and its ticks redraw neither the frame nor the body", () => {
    renderFrame(node("gen-video", true));
    resetRenderCounts();
    advance(1500);
    expect(timer()).toBe("1.5s");
    expect([rendersOf("frame", "n1"), rendersOf("body", "n1")]).toEqual([0, 0]);
    act(() => dispatchFrameEvent("assetDownloadComplete", { assetId: "asset_n1" }));
    expect(timer()).toBeNull();
  });
});
