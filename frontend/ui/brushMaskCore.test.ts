import { describe, expect, it } from "vitest";
import { alphaFromMask, extendsStroke, markColorNames, nearestMarkName, toImagePoint, type MaskStroke, type Rgb } from "./brushMaskCore";

const mark = (markRgb?: Rgb, isEraser = false): MaskStroke => ({ points: [{ x: 1, y: 1 }], width: 4, isEraser, ...(markRgb ? { markRgb } : {}) });

describe("mark colour names", () => {
  it.each<[Rgb, string]>([
    [{ r: 255, g: 0, b: 0 }, "红色"],
    [{ r: 250, g: 200, b: 30 }, "黄色"],
    [{ r: 10, g: 100, b: 240 }, "蓝色"],
    // Halfway between red and yellow: the tie goes to the earlier, red.
    [{ r: 255, g: 110, b: 0 }, "红色"],
  ])("%j is %s", (rgb, name) => expect(nearestMarkName(rgb)).toBe(name));

  it("lists each colour once in order of first use, skipping eraser strokes and unmarked ones", () => {
    const blue = { r: 0, g: 120, b: 255 };
    const red = { r: 255, g: 0, b: 0 };
    expect(markColorNames([mark(blue), mark(undefined), mark(red), mark(blue), mark(red, true)])).toEqual(["蓝色", "红色"]);
  });

  it.each([[[]], [[mark(undefined)]], [[mark({ r: 0, g: 120, b: 255 }, true)]]])("names red when nothing is marked (%#)", (strokes) =>
    expect(markColorNames(strokes)).toEqual(["红色"]),
  );
});

describe("pointer to image pixels", () => {
  const box = { left: 100, top: 50, width: 200, height: 100 };
  const natural = { width: 1000, height: 500 };
  it.each([
    [200, 100, { x: 500, y: 250 }],
    [100, 50, { x: 0, y: 0 }],
    [300, 150, { x: 1000, y: 500 }],
    [99, 100, null],
    [200, 151, null],
  ])("(%d, %d)", (x, y, want) => expect(toImagePoint(x, y, box, natural)).toEqual(want));

  it("an unloaded picture (size 0) takes no point", () => expect(toImagePoint(200, 100, box, { width: 0, height: 0 })).toBeNull());

  it.each([
    [{ x: 0.5, y: 0 }, false],
    [{ x: 0.51, y: 0 }, true],
    [{ x: 0, y: -0.6 }, true],
  ])("a move to %j extends the stroke: %s", (p, want) => expect(extendsStroke({ x: 0, y: 0 }, p)).toBe(want));
});

describe("alpha from the mask", () => {
  it("painted pixels become transparent, the rest opaque, whatever the picture's own alpha; colours stay", () => {
    const image = new Uint8ClampedArray([10, 20, 30, 40, 50, 60, 70, 0, 80, 90, 100, 255]);
    const mask = new Uint8ClampedArray([255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255]);
    alphaFromMask(image, mask);
    expect([...image]).toEqual([10, 20, 30, 0, 50, 60, 70, 255, 80, 90, 100, 127]);
  });
  it("refuses arrays of different sizes", () => expect(() => alphaFromMask(new Uint8ClampedArray(4), new Uint8ClampedArray(8))).toThrow());
});
