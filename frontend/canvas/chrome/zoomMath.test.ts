import { expect, it } from "vitest";
import { nextBorderMode, parseZoomPercent, sliderPercent, zoomAtFraction, zoomIn, zoomOut } from "./zoomMath";

it.each([
  ["in from 2.8", zoomIn(2.8), 3],
  ["in from 1", zoomIn(1), 1.2],
  ["out from 0.11", zoomOut(0.11), 0.1],
  ["out from 1", zoomOut(1), 0.83],
  ["slider middle", zoomAtFraction(0.5), 0.55],
  ["slider past the end", zoomAtFraction(1.4), 3],
  ["slider before the start", zoomAtFraction(-1), 0.1],
])("%s", (_, got, want) => expect(got).toBe(want));

it("slider position and value agree at the ends", () => {
  expect(sliderPercent(0.1)).toBeCloseTo(0);
  expect(sliderPercent(3)).toBeCloseTo(100);
});

it.each([
  ["75", 0.75],
  ["350", null],
  ["9", null],
  ["300", 3],
  ["7.5", null],
  ["abc", null],
  [" 120 ", 1.2],
])("typed %j gives %s", (text, want) => expect(parseZoomPercent(text)).toBe(want));

it("the border mode returns to visible after three presses", () => {
  expect(nextBorderMode(nextBorderMode(nextBorderMode("visible")))).toBe("visible");
  expect(nextBorderMode("visible")).toBe("hide-on-pan");
});
