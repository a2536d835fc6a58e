import { describe, expect, it } from "vitest";
import {
  eraseFromStroke, pointSegmentDistance, rectIntersectsBounds, resizeBoundsByHandle, scalePointsToBounds, strokeBounds,
  swatchColor, translatePoints, unionBounds, type Bounds,
} from "./strokeGeometry";

const line = (n: number) => Array.from({ length: n }, (_, i) => ({ x: i * 10, y: 0 }));
const box: Bounds = { minX: 0, minY: 0, maxX: 100, maxY: 50 };

describe("stroke boxes", () => {
  it.each([
    [[], 3, { minX: 0, minY: 0, maxX: 0, maxY: 0 }],
    [[{ x: 5, y: 5 }], 2, { minX: 3, minY: 3, maxX: 7, maxY: 7 }],
    [[{ x: 10, y: 40 }, { x: -5, y: 0 }], 1, { minX: -6, minY: -1, maxX: 11, maxY: 41 }],
  ])("strokeBounds(%j, %d)", (points, pad, want) => expect(strokeBounds(points, pad)).toEqual(want));

  it("unions boxes, null for none", () => {
    expect(unionBounds([])).toBeNull();
    expect(unionBounds([box, { minX: -10, minY: 20, maxX: 30, maxY: 80 }])).toEqual({ minX: -10, minY: 0, maxX: 100, maxY: 80 });
  });
});

describe("hit tests", () => {
  it.each([
    ["perpendicular foot inside", { x: 5, y: 3 }, 3],
    ["clamped to a", { x: -4, y: 3 }, 5],
    ["clamped to b", { x: 13, y: 4 }, 5],
  ])("pointSegmentDistance: %s", (_, p, want) => expect(pointSegmentDistance(p, { x: 0, y: 0 }, { x: 10, y: 0 })).toBeCloseTo(want));

  it("a degenerate segment counts as its first point", () => {
    expect(pointSegmentDistance({ x: 3, y: 4 }, { x: 0, y: 0 }, { x: 0.0001, y: 0 })).toBeCloseTo(5);
  });

  it.each([
    ["top-left first", 10, 10, 20, 20, true],
    ["bottom-right first", 20, 20, 10, 10, true],
    ["touching the right edge", 100, 10, 120, 20, true],
    ["outside below", 10, 51, 20, 60, false],
    ["outside left, corners reversed", -1, 40, -20, 10, false],
  ])("rectIntersectsBounds: %s", (_, x0, y0, x1, y1, want) => expect(rectIntersectsBounds(x0, y0, x1, y1, box)).toBe(want));
});

describe("moving and scaling", () => {
  it("translates copies and keeps other point fields", () => {
    const pts = [{ x: 1, y: 2, pressure: 0.5 }];
    expect(translatePoints(pts, 3, -2)).toEqual([{ x: 4, y: 0, pressure: 0.5 }]);
    expect(pts[0]!.x).toBe(1);
  });

  it("maps points between boxes; a zero extent does not divide by zero", () => {
    expect(scalePointsToBounds([{ x: 50, y: 25 }, { x: 100, y: 50 }], box, { minX: 0, minY: 0, maxX: 200, maxY: 200 })).toEqual([
      { x: 100, y: 100 }, { x: 200, y: 200 },
    ]);
    const flat = scalePointsToBounds([{ x: 0, y: 5 }, { x: 10, y: 5 }], { minX: 0, minY: 5, maxX: 10, maxY: 5 }, { minX: 0, minY: 0, maxX: 20, maxY: 10 });
    expect(flat.every((p) => Number.isFinite(p.y))).toBe(true);
    expect(flat[1]!.x).toBe(20);
  });

  it.each([
    ["e past minX keeps 12 wide", "e", -50, 0, { ...box, maxX: 12 }],
    ["w to the left", "w", -20, 0, { ...box, minX: -20 }],
    ["nw past the far corner", "nw", 200, 200, { minX: 88, minY: 38, maxX: 100, maxY: 50 }],
    ["s moves only the bottom", "s", 999, 80, { ...box, maxY: 80 }],
    ["n leaves x alone", "n", -999, 10, { ...box, minY: 10 }],
  ] as const)("resizeBoundsByHandle: %s", (_, handle, x, y, want) => expect(resizeBoundsByHandle(box, handle, x, y)).toEqual(want));
});

describe("eraseFromStroke", () => {
  it.each([
    ["eraser across the middle splits in two", line(10), [{ x: 45, y: -20 }, { x: 45, y: 20 }], 6, [4, 4]],
    ["eraser at the second point drops the lone first point", line(10), [{ x: 10, y: 0 }], 2, [8]],
    ["radius is inclusive", line(3), [{ x: 10, y: 5 }], 5, []],
    ["empty eraser keeps the whole stroke", line(4), [], 5, [4]],
    ["empty stroke gives nothing", [], [{ x: 0, y: 0 }], 5, []],
    ["eraser far away keeps everything", line(4), [{ x: 500, y: 500 }], 5, [4]],
  ])("%s", (_, points, eraser, radius, sizes) => {
    expect(eraseFromStroke(points, eraser, radius).map((p) => p.length)).toEqual(sizes);
  });
});

it.each([
  ["#3b82f6", "#3b82f6"],
  ["#ABCDEF", "#ABCDEF"],
  ["red", "#171717"],
  ["#abc", "#171717"],
  ["#12345g", "#171717"],
])("swatch of %s is %s", (color, want) => expect(swatchColor(color)).toBe(want));
