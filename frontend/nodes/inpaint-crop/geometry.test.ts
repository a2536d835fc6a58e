import { describe, expect, it } from "vitest";
import { cropRectangle, cropValues, feedsImageGeneration, fieldNumber, m8 } from "./geometry";

describe("the crop rectangle", () => {
  it.each([
    // The default margin clips at the left and top, the width 100 becomes 104.
    ["100 × 100 at (10, 10), margin 32", { x: 10, y: 10, width: 100, height: 100, context: 32 }, 1000, 1000, { x0: 0, y0: 0, outWidth: 146, outHeight: 146 }],
    ["touching the right border", { x: 900, y: 100, width: 100, height: 64, context: 32 }, 1000, 1000, { x0: 868, y0: 68, outWidth: 132, outHeight: 128 }],
    ["no margin, sizes already multiples of 8", { x: 40, y: 48, width: 64, height: 8, context: 0 }, 500, 500, { x0: 40, y0: 48, outWidth: 64, outHeight: 8 }],
    ["a selection off the picture keeps one pixel", { x: 600, y: 600, width: 8, height: 8, context: 0 }, 500, 500, { x0: 600, y0: 600, outWidth: 1, outHeight: 1 }],
  ])("%s", (_name, values, w, h, expected) => {
    expect(cropRectangle(values, w, h)).toEqual({ sourceWidth: w, sourceHeight: h, ...expected });
  });

  it("rounds sizes up to multiples of 8, never below 8", () => {
    expect([0, 1, 8, 9, 100, 104].map(m8)).toEqual([8, 8, 8, 16, 104, 104]);
  });
});

describe("the crop values", () => {
  it("take the node's own numbers, then the image's selection, then 0, 0, 256, 256 with margin 32", () => {
    const selection = { x: 5, y: 6, width: 70, height: 80 };
    expect(cropValues({ cropX: 1, cropWidth: 9, contextPixels: 0 }, selection)).toEqual({ x: 1, y: 6, width: 9, height: 80, context: 0 });
    expect(cropValues({}, undefined)).toEqual({ x: 0, y: 0, width: 256, height: 256, context: 32 });
  });

  it.each([["12", 0, 12], ["abc", 0, 0], ["", 8, 8], ["3", 8, 8], ["-4", 0, 0]])("field %j (min %d) is %d", (text, min, expected) => {
    expect(fieldNumber(text, min)).toBe(expected);
  });
});

it("counts a crop as feeding generation when any of its targets is an image generation node", () => {
  const nodes = [{ id: "c", type: "inpaint-crop" }, { id: "g", type: "generate-scene-image" }, { id: "p", type: "preview" }];
  expect(feedsImageGeneration("c", nodes, [{ from: "c", to: "p" }])).toBe(false);
  expect(feedsImageGeneration("c", nodes, [{ from: "c", to: "p" }, { from: "c", to: "g" }])).toBe(true);
  expect(feedsImageGeneration("c", nodes, [{ from: "g", to: "c" }])).toBe(false);
});
