// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clampRegion, findTrimBox, gridCells, type Box } from "./gridSplit";

describe("gridCells", () => {
  it("gives the first (width mod columns) columns one pixel more, rows likewise, positions as running sums", () => {
    const cells = gridCells(1001, 1000, 3, 3);
    expect(cells.slice(0, 3).map((c) => [c.x, c.w])).toEqual([[0, 334], [334, 334], [668, 333]]);
    expect(cells.filter((_, i) => i % 3 === 0).map((c) => [c.y, c.h])).toEqual([[0, 334], [334, 333], [667, 333]]);
    expect(cells).toHaveLength(9);
  });

  it.each([
    [1024, 1024, 2, 2, [512, 512], [512, 512]],
    [7, 5, 3, 2, [3, 2, 2], [3, 2]],
    [10, 10, 1, 1, [10], [10]],
  ])("%ix%i split %ix%i", (w, h, cols, rows, widths, heights) => {
    const cells = gridCells(w, h, cols, rows);
    expect(cells.slice(0, cols).map((c) => c.w)).toEqual(widths);
    expect(cells.filter((_, i) => i % cols === 0).map((c) => c.h)).toEqual(heights);
  });
});

describe("clampRegion", () => {
  it.each<[string, Box, Box]>([
    ["inside", { x: 10, y: 20, w: 30, h: 40 }, { x: 10, y: 20, w: 30, h: 40 }],
    ["beyond the right edge", { x: 90, y: 0, w: 50, h: 10 }, { x: 90, y: 0, w: 10, h: 10 }],
    ["zero width", { x: 5, y: 5, w: 0, h: 10 }, { x: 5, y: 5, w: 1, h: 10 }],
    ["negative origin", { x: -20, y: -5, w: 30, h: 30 }, { x: 0, y: 0, w: 30, h: 30 }],
    ["past the corner", { x: 150, y: 120, w: 10, h: 10 }, { x: 99, y: 79, w: 1, h: 1 }],
  ])("%s", (_, region, expected) => {
    expect(clampRegion(region, 100, 80)).toEqual(expected);
  });
});

// RGBA pixels, row by row, painted by a function of the position.
function image(width: number, height: number, paint: (x: number, y: number) => number): Uint8ClampedArray {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = paint(x, y);
      data.set([v, v, v, 255], (y * width + x) * 4);
    }
  }
  return data;
}

function cellPixels(data: Uint8ClampedArray, width: number, c: Box): Uint8ClampedArray {
  const out = new Uint8ClampedArray(c.w * c.h * 4);
  for (let y = 0; y < c.h; y++) out.set(data.subarray(((c.y + y) * width + c.x) * 4, ((c.y + y) * width + c.x + c.w) * 4), y * c.w * 4);
  return out;
}

// A photograph stand-in: grey levels that vary from pixel to pixel.
const texture = (x: number, y: number): number => 90 + ((x * 7 + y * 13) % 5) * 20;

describe("findTrimBox", () => {
  it("removes the 6 px black gutters of a 2 x 2 grid from every cell", () => {
    const size = 200;
    const gutter = (v: number) => v >= 97 && v < 103;
    const grid = image(size, size, (x, y) => (gutter(x) || gutter(y) ? 0 : texture(x, y)));
    const cells = gridCells(size, size, 2, 2);
    const kept = cells.map((c) => findTrimBox(cellPixels(grid, size, c), c.w, c.h));
    expect(kept).toEqual([
      { x: 0, y: 0, w: 97, h: 97 },
      { x: 3, y: 0, w: 97, h: 97 },
      { x: 0, y: 3, w: 97, h: 97 },
      { x: 3, y: 3, w: 97, h: 97 },
    ]);
  });

  it("trims flat light margins but never more than 12 % per side", () => {
    const data = image(100, 100, (x, y) => (y < 30 || x >= 95 ? 250 : texture(x, y)));
    expect(findTrimBox(data, 100, 100)).toEqual({ x: 0, y: 12, w: 95, h: 88 });
  });

  it.each([
    ["a dark but textured edge", image(100, 100, (x, y) => (x < 5 ? (y % 2 ? 0 : 60) : texture(x, y)))],
    ["a picture without margins", image(100, 100, texture)],
  ])("keeps %s", (_, data) => {
    expect(findTrimBox(data, 100, 100)).toBeNull();
  });

  it("leaves pictures under 8 px on a side alone", () => {
    expect(findTrimBox(image(7, 50, () => 0), 7, 50)).toBeNull();
  });
});
