import { describe, expect, it } from "vitest";
import { pointerPressure, pressureStrokes, stepBrushWidth, stepEraserWidth, strokePath, widthKeyDirection, type PressurePoint } from "./doodleStrokes";

const ids = () => {
  let n = 0;
  return () => `s${++n}`;
};
const line = (count: number, pressure: (i: number) => number): PressurePoint[] => Array.from({ length: count }, (_, i) => ({ x: i * 2, y: 0, pressure: pressure(i) }));

describe("pressure strokes", () => {
  it("keeps a mouse stroke whole at the brush width", () => {
    const out = pressureStrokes(line(40, () => 1), "#000", 3, ids());
    expect(out).toHaveLength(1);
    expect(out[0]).toMatchObject({ id: "s1", width: 3, color: "#000" });
    expect(out[0]!.points).toHaveLength(40);
    expect(out[0]!.points[0]).toEqual({ x: 0, y: 0 });
  });

  it("splits a pen stroke of varying pressure into overlapping windows of varying width", () => {
    const out = pressureStrokes(line(40, (i) => (i < 20 ? 0.2 : 1)), "#000", 2, ids());
    expect(out.length).toBeGreaterThan(3);
    // Windows start every 6 points and overlap the one before by a point.
    expect(out[1]!.points[0]).toEqual({ x: 10, y: 0 });
    expect(out[0]!.width).toBeCloseTo(2 * (0.2 + 0.2 * 1.6));
    expect(out.at(-1)!.width).toBeCloseTo(2 * 1.8);
  });

  // Windows start every 6 points, reach back one point and span at most 18 (as [first index, point count]).
  it.each([
    [2, 0.5, 2, [[0, 2]], 2],
    [7, 0.5, 2, [[0, 7]], 2],
    [8, 0.5, 2, [[0, 8], [5, 3]], 2],
    [20, 0.5, 2, [[0, 18], [5, 15], [11, 9], [17, 3]], 2],
    // The lightest pen touch keeps the least width.
    [8, 0.05, 1, [[0, 8], [5, 3]], 0.6],
  ])("%i points at pressure %f and width %f", (count, pressure, base, windows, width) => {
    const out = pressureStrokes(line(count, () => pressure), "#000", base, ids());
    expect(out.map((s) => [s.points[0]!.x / 2, s.points.length])).toEqual(windows);
    for (const s of out) expect(s.width).toBeCloseTo(width);
  });

  it("falls back to one stroke when every window is degenerate, and gives nothing for one point", () => {
    const still = Array.from({ length: 30 }, () => ({ x: 5, y: 5, pressure: 0.5 }));
    expect(pressureStrokes(still, "#000", 2, ids())).toHaveLength(1);
    expect(pressureStrokes(line(1, () => 0.5), "#000", 2, ids())).toEqual([]);
  });
});

it.each([
  [[], ""],
  [[{ x: 1, y: 2 }], "M 1 2"],
  [[{ x: 0, y: 0 }, { x: 4, y: 0 }], "M 0 0 L 4 0"],
  [[{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }], "M 0 0 Q 4 0 4 2 L 4 4"],
])("path of %j", (points, d) => expect(strokePath(points)).toBe(d));

it("clamps pen pressure and counts other input as full pressure", () => {
  expect(pointerPressure({ pointerType: "pen", pressure: 0 })).toBe(0.05);
  expect(pointerPressure({ pointerType: "pen", pressure: 0.4 })).toBe(0.4);
  expect(pointerPressure({ pointerType: "mouse", pressure: 0.5 })).toBe(1);
  expect(pointerPressure({})).toBe(1);
});

it("steps the widths within their ranges", () => {
  expect([stepBrushWidth(16, 1), stepBrushWidth(2.75, 1), stepBrushWidth(1, -1)]).toEqual([16, 3.5, 1]);
  expect([stepEraserWidth(4, -1), stepEraserWidth(48, 1), stepEraserWidth(18, 1)]).toEqual([4, 48, 19]);
  expect([widthKeyDirection({ key: "+", code: "Equal" }), widthKeyDirection({ key: "-", code: "Minus" }), widthKeyDirection({ key: "a", code: "KeyA" })]).toEqual([1, -1, 0]);
});
