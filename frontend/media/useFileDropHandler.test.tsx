import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createNode } from "../canvas/nodeFactory";
import type { CanvasView, NodeRecord } from "../common/records";
import { fakeImageCanvas } from "./test-image-canvas";
import { quietConsole } from "./test-support";
import { useFileDropHandler } from "./useFileDropHandler";

vi.mock("./imageCanvas", () => fakeImageCanvas);

beforeEach(() => {
  quietConsole();
  // jsdom has no blob URLs.
  let n = 0;
  Object.assign(URL, { createObjectURL: () => `blob:test/${++n}`, revokeObjectURL: () => undefined });
});
afterEach(() => {
  vi.restoreAllMocks();
  const u = URL as unknown as Record<string, unknown>;
  delete u.createObjectURL;
  delete u.revokeObjectURL;
});

it("places the drop in canvas units of the view the canvas shows now", async () => {
  let nodes: NodeRecord[] = [];
  const canvas = document.createElement("div");
  canvas.getBoundingClientRect = () => ({ left: 40, top: 60 }) as DOMRect;
  const { result, rerender } = renderHook((view: CanvasView) =>
    useFileDropHandler({
      mousePosRef: { current: null },
      canvasRef: { current: canvas },
      view,
      setNodes: (update) => {
        nodes = update(nodes);
      },
      generateId: () => "n1",
      createNode,
    }),
  { initialProps: { x: 0, y: 0, zoom: 1 } });
  rerender({ x: 100, y: -40, zoom: 2 });
  await act(() => result.current.handleFileDrop([new File(["x"], "a.png", { type: "image/png" })], { clientX: 340, clientY: 100 }));
  expect(nodes.map((n) => [n.id, n.x, n.y, n.width, n.height])).toEqual([["n1", 100, 40, 300, 200]]);
});
