import { describe, expect, it } from "vitest";
import { gridLayout, previewSize, startGridSize, stitchFooter, stitchSubtitle, swapImages, verticalLayout } from "./gridStitch";

describe("start size", () => {
  it.each([
    [4, 2, 4],
    [1, 1, 2],
    [7, 7, 5],
    [3, 3, 3],
    [5, 5, 5],
    [2, 3, 3],
    [0, 0, 3],
    [undefined, undefined, 3],
    [1, 9, 5],
  ])("rows %s, cols %s → %s", (rows, cols, size) => {
    expect(startGridSize(rows, cols)).toBe(size);
  });
});

describe("swap on drop", () => {
  it.each([
    [0, 2, ["c", "b", "a", "d"]],
    [3, 1, ["a", "d", "c", "b"]],
    [1, 1, ["a", "b", "c", "d"]],
    [0, 9, ["a", "b", "c", "d"]],
  ])("tile %s dropped on %s", (from, to, order) => {
    const list = ["a", "b", "c", "d"];
    expect(swapImages(list, from, to)).toEqual(order);
    expect(list).toEqual(["a", "b", "c", "d"]);
  });
});

describe("grid layout", () => {
  const w1024x768 = { width: 1024, height: 768 };

  it("four 1024×768 in 2×2 fill 2048×1536, left to right then down", () => {
    const layout = gridLayout(2, [w1024x768, w1024x768, w1024x768, w1024x768]);
    expect([layout.width, layout.height]).toEqual([2048, 1536]);
    expect(layout.placements.map((p) => [p.index, p.x, p.y, p.width, p.height])).toEqual([
      [0, 0, 0, 1024, 768],
      [1, 1024, 0, 1024, 768],
      [2, 0, 768, 1024, 768],
      [3, 1024, 768, 1024, 768],
    ]);
  });

  it("stretches later pictures over the first one's cell and keeps the canvas n×n when fewer arrive", () => {
    const layout = gridLayout(3, [{ width: 100.7, height: 50.2 }, { width: 400, height: 400 }]);
    expect([layout.width, layout.height]).toEqual([300, 150]);
    expect(layout.placements[1]).toMatchObject({ x: 100, y: 0, width: 100, height: 50 });
  });

  it("draws only the first n² pictures; one that failed leaves its cell empty", () => {
    const sizes = Array.from({ length: 6 }, (_, i) => (i === 2 ? null : w1024x768));
    expect(gridLayout(2, sizes).placements.map((p) => p.index)).toEqual([0, 1, 3]);
  });

  it("falls back to 1024×1024 cells when the first picture cannot be read", () => {
    const layout = gridLayout(2, [null, w1024x768]);
    expect([layout.width, layout.height]).toEqual([2048, 2048]);
    expect(layout.placements).toEqual([{ index: 1, x: 1024, y: 0, width: 1024, height: 1024 }]);
  });
});

describe("vertical layout", () => {
  it("scales every picture to the first width and stacks them, skipping those that failed", () => {
    const layout = verticalLayout([{ width: 1000, height: 500 }, null, { width: 300, height: 1000 }, { width: 3000, height: 1 }]);
    expect(layout.width).toBe(1000);
    expect(layout.placements.map((p) => [p.index, p.y, p.height])).toEqual([
      [0, 0, 500],
      [2, 500, 3333],
      [3, 3833, 1],
    ]);
    expect(layout.height).toBe(3834);
  });

  it("uses 1024 as the width when the first picture is unreadable", () => {
    expect(verticalLayout([null, { width: 512, height: 256 }])).toMatchObject({ width: 1024, height: 512 });
  });
});

describe("preview size", () => {
  it.each([
    [2048, 1536, 1600, 1200],
    [1000, 5000, 320, 1600],
    [1600, 1600, 1600, 1600],
    [800, 600, 800, 600],
    [3072, 3072, 1600, 1600],
  ])("%s×%s → %s×%s", (w, h, pw, ph) => {
    expect(previewSize(w, h)).toEqual({ width: pw, height: ph });
  });
});

it("texts name the mode, the grid and the count", () => {
  expect(stitchSubtitle("grid", 3)).toBe("拖拽调整顺序，按 3×3 宫格从左到右、从上到下拼接（使用原图分辨率）");
  expect(stitchSubtitle("vertical", 3)).toBe("竖排拼接：按顺序从上到下竖着拼成一列（使用原图分辨率）");
  expect(stitchFooter("grid", 7, 2)).toBe("当前共 7 张图，将按 2×2 宫格从左到右、从上到下拼接（至多 4 格）。");
  expect(stitchFooter("vertical", 7, 2)).toBe("当前共 7 张图，将按顺序从上到下竖排拼接。");
});
