import { describe, expect, it } from "vitest";
import { centerViewOn, MINIMAP, minimapMarkNodes, minimapToWorld, minimapViewportFrame, minimapWorldBox, worldToMinimap } from "./minimap";
import { gridLayerTransform } from "./CanvasGridBackground";
import { canvasBackgroundColor, canvasToScreen, clampZoom, gridOpacity, screenToCanvas, wheelZoomFactor, zoomAroundPoint } from "./view";

describe("zoom", () => {
  it.each<[string, { x: number; y: number; zoom: number }, number, boolean, { x: number; y: number }, { x: number; y: number; zoom: number }]>([
    ["a notch down at 1", { x: 0, y: 0, zoom: 1 }, 100, false, { x: 400, y: 300 }, { x: 40, y: 30, zoom: 0.9 }],
    ["a notch up at 1", { x: 0, y: 0, zoom: 1 }, -100, false, { x: 400, y: 300 }, { x: -40, y: -30, zoom: 1.1 }],
    ["a notch down at the minimum", { x: 12.5, y: -7, zoom: 0.1 }, 100, false, { x: 400, y: 300 }, { x: 12.5, y: -7, zoom: 0.1 }],
    ["a notch up at the maximum", { x: 5, y: 5, zoom: 3 }, -100, false, { x: 0, y: 0 }, { x: 5, y: 5, zoom: 3 }],
    ["a notch up near the maximum clamps", { x: 0, y: 0, zoom: 2.9 }, -1, false, { x: 0, y: 0 }, { x: 0, y: 0, zoom: 3 }],
    ["a pinch of -100 zooms by 1.15", { x: 0, y: 0, zoom: 1 }, -100, true, { x: 0, y: 0 }, { x: 0, y: 0, zoom: 1.15 }],
    ["a pinch of 30 zooms by 0.94", { x: 0, y: 0, zoom: 1 }, 30, true, { x: 100, y: 0 }, { x: 6, y: 0, zoom: 0.94 }],
    ["rounding to 4 and 2 decimals", { x: 10, y: 10, zoom: 0.3333 }, 100, false, { x: 123, y: 77 }, { x: 21.29, y: 16.69, zoom: 0.3 }],
  ])("%s", (_name, view, deltaY, ctrl, p, expected) => {
    expect(zoomAroundPoint(view, wheelZoomFactor(deltaY, ctrl), p)).toEqual(expected);
  });

  it("keeps the canvas point under the pointer", () => {
    const view = { x: -230, y: 140, zoom: 0.8 };
    const p = { x: 512, y: 384 };
    const before = screenToCanvas(view, p);
    const after = zoomAroundPoint(view, 1.1, p);
    const back = canvasToScreen(after, before);
    expect(back.x).toBeCloseTo(p.x, 1);
    expect(back.y).toBeCloseTo(p.y, 1);
  });

  it.each([[0.01, 0.1], [0.1, 0.1], [1.7, 1.7], [3, 3], [9, 3]])("clamps %d to %d", (z, e) => expect(clampZoom(z)).toBe(e));
});

describe("background", () => {
  it.each([[0.2, 0], [0.3, 0], [0.4, 0.5], [0.5, 1], [2, 1]])("grid opacity at zoom %d is %d", (z, a) => expect(gridOpacity(z)).toBeCloseTo(a));
  it.each([[{ x: 0, y: 0 }, "0px, 0px"], [{ x: 40, y: -7 }, "15px, 18px"], [{ x: -50, y: 1012.5 }, "0px, 12.5px"]])(
    "shifts the dot layer for a view at %j by %s",
    (v, shift) => expect(gridLayerTransform(v)).toBe(`translate3d(${shift}, 0)`),
  );
  it.each<[string | undefined, boolean, string]>([
    ["  #123456 ", true, "#123456"],
    ["", true, "#09090b"],
    [undefined, false, "#dfdfdf"],
  ])("colour %j (dark %s) is %s", (c, dark, e) => expect(canvasBackgroundColor(c, dark)).toBe(e));
});

describe("minimap", () => {
  it("maps an empty canvas from -2000 to 2000; its centre puts the origin in the viewport's middle", () => {
    const box = minimapWorldBox([]);
    expect(box).toEqual({ minX: -2000, minY: -2000, width: 4000, height: 4000 });
    const centre = minimapToWorld(box, { x: MINIMAP.width / 2, y: MINIMAP.height / 2 });
    expect(centre).toEqual({ x: 0, y: 0 });
    expect(centerViewOn(centre, { x: 3, y: 4, zoom: 2 }, 1280, 720)).toEqual({ x: 640, y: 360, zoom: 2 });
  });

  it("grows the nodes' box by 200, with fall-back sizes, and maps both ways", () => {
    const box = minimapWorldBox([{ x: 0, y: 0, width: 100, height: 100 }, { x: 500, y: 300, width: 0, height: 0 }]);
    expect(box).toEqual({ minX: -200, minY: -200, width: 500 + 200 + 400, height: 300 + 120 + 400 });
    const p = { x: 123, y: 45 };
    const back = minimapToWorld(box, worldToMinimap(box, p));
    expect(back.x).toBeCloseTo(p.x);
    expect(back.y).toBeCloseTo(p.y);
  });

  it("samples 24 marks from 100 nodes, first and last included", () => {
    const nodes = Array.from({ length: 100 }, (_, i) => i);
    const marks = minimapMarkNodes(nodes);
    expect(marks).toHaveLength(24);
    expect(marks[0]).toBe(0);
    expect(marks[23]).toBe(99);
    expect(minimapMarkNodes(nodes.slice(0, 24))).toHaveLength(24);
  });

  it("clamps the viewport frame into the inner area", () => {
    const box = minimapWorldBox([]);
    expect(minimapViewportFrame(box, { x: 0, y: 0, zoom: 1 }, 1280, 720)).toEqual({ x: 80, y: 50, width: 1280 / 4000 * 144, height: 720 / 4000 * 84 });
    expect(minimapViewportFrame(box, { x: 1e6, y: -1e6, zoom: 0.1 }, 1e6, 10)).toEqual({ x: 8, y: 92, width: 144, height: 4 });
  });
});
