// @vitest-environment node
import { describe, expect, it } from "vitest";
import { backgroundOf, orderedItems, renderMapping } from "./canvasRenderer";

describe("renderMapping", () => {
  it.each([
    ["16:9", 400, 300, false, { width: 1024, height: 576, scale: 1.92, dx: 128, dy: 0 }],
    ["9:16", 400, 300, false, { width: 576, height: 1024, scale: 1.44, dx: 0, dy: 296 }],
    ["1:1", 600, 500, false, { width: 1024, height: 1024, scale: 1024 / 600, dx: 0, dy: (1024 - 500 * (1024 / 600)) / 2 }],
    // Anything that is not two positive numbers reads as 1:1.
    ["wide", 100, 100, false, { width: 1024, height: 1024, scale: 10.24, dx: 0, dy: 0 }],
    [undefined, 100, 100, false, { width: 1024, height: 1024, scale: 10.24, dx: 0, dy: 0 }],
    ["4:0", 100, 100, false, { width: 1024, height: 1024, scale: 10.24, dx: 0, dy: 0 }],
    ["16:9", 600, 500, true, { width: 600, height: 500, scale: 1, dx: 0, dy: 0 }],
  ])("%j on %i×%i (given size %s)", (ratio, w, h, given, expected) => {
    const m = renderMapping(ratio, w, h, given);
    expect({ ...m, scale: +m.scale.toFixed(6), dy: +m.dy.toFixed(6) }).toEqual({ ...expected, scale: +expected.scale.toFixed(6), dy: +expected.dy.toFixed(6) });
  });

  it("keeps a sizeless board drawable", () => {
    expect(renderMapping("1:1", 0, 0, false)).toEqual({ width: 1024, height: 1024, scale: 1, dx: 0, dy: 0 });
    expect(renderMapping("1:1", 0, 0, true)).toMatchObject({ width: 1, height: 1 });
  });
});

describe("orderedItems", () => {
  it("drops hidden layers and sorts by z, kinds in collection order among equals", () => {
    const data = {
      layers: [
        { id: "front", visible: true, zIndex: 2 },
        { id: "hidden", visible: false, zIndex: 5 },
        { id: "back", visible: true, zIndex: -1 },
      ],
      images: [{ id: "i0" }, { id: "i1", layerId: "front" }],
      strokes: [{ id: "s0", layerId: "hidden" }, { id: "s1", layerId: "back" }, { id: "s2" }],
      textElements: [{ id: "t0", layerId: "gone" }],
      shapes: [{ id: "h0" }],
      // Older records lack these lists or hold junk in them.
      stickFigures: [null, { id: "f0", layerId: "front" }],
    };
    expect(orderedItems(data).map((i) => `${i.kind}:${String(i.el.id)}`)).toEqual([
      "stroke:s1", "image:i0", "stroke:s2", "text:t0", "shape:h0", "image:i1", "stickFigure:f0",
    ]);
    expect(orderedItems({})).toEqual([]);
  });

  it.each([["transparent", "#171717"], [undefined, "#171717"], ["", "#171717"], ["#ffffff", "#ffffff"]])("background %j → %j", (color, shown) => {
    expect(backgroundOf(color)).toBe(shown);
  });
});
