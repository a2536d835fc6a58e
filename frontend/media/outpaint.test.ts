import { describe, expect, it } from "vitest";
import { computeOutpaintOffset, outpaintRatioValue } from "./outpaint";

describe("outpaint placement", () => {
  it.each<[string | undefined, number, number]>([
    ["top", 501, 0],
    ["bottom", 501, 501],
    ["left", 0, 251],
    ["right", 1001, 251],
    ["center", 501, 251],
    [undefined, 501, 251],
    ["diagonal", 501, 251],
  ])("a 999 × 499 image on 2000 × 1000, position %s, sits at (%i, %i)", (position, offsetX, offsetY) => {
    expect(computeOutpaintOffset(2000, 1000, 999, 499, position)).toEqual({ offsetX, offsetY });
  });

  it("reads the named ratios and takes any other text as 1", () => {
    const named = ["1:1", "16:9", "9:16", "4:3", "3:4", "3:2", "2:3"].map(outpaintRatioValue);
    expect(named).toEqual([1, 16 / 9, 0.5625, 4 / 3, 0.75, 1.5, 2 / 3]);
    expect(["21:9", "Auto", "", "toString"].map(outpaintRatioValue)).toEqual([1, 1, 1, 1]);
  });
});
