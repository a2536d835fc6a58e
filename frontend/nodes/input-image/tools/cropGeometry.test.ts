import { describe, expect, it } from "vitest";
import { boxToImage, clientToBox, commitBox, commitPen, coverFit, imageToBox, keepsPenPoint } from "./cropGeometry";

const p = (x: number, y: number) => ({ x, y });

describe("committing a dragged box on a 200×100 picture", () => {
  it.each([
    ["a plain drag", p(5, 5), p(18, 30), { x: 5, y: 5, width: 16, height: 32 }],
    ["the same drag reversed", p(18, 30), p(5, 5), { x: 5, y: 5, width: 16, height: 32 }],
    ["exactly 8 × 8", p(0, 0), p(8, 8), { x: 0, y: 0, width: 8, height: 8 }],
    ["rounded up past the right edge: shifted to end at it", p(190, 10), p(199, 30), { x: 184, y: 10, width: 16, height: 24 }],
    ["rounded up past the bottom edge", p(10, 99), p(30, 70), { x: 10, y: 68, width: 24, height: 32 }],
  ])("%s", (_, a, b, want) => {
    expect(commitBox(a, b, 200, 100, "rect")).toEqual(want);
  });

  it.each([
    ["7 × 100", p(0, 0), p(7, 100)],
    ["100 × 7", p(0, 0), p(100, 7)],
    ["a click", p(40, 40), p(40, 40)],
  ])("%s commits nothing", (_, a, b) => {
    expect(commitBox(a, b, 200, 100, "rect")).toBeNull();
  });

  it("a full-width drag on a width that is no multiple of 8 starts at 0 and overhangs by under 8", () => {
    const sel = commitBox(p(0, 0), p(203, 40), 203, 100, "rect");
    expect(sel).toMatchObject({ x: 0, width: 208 });
  });

  it("a circle keeps its bounding box and says its shape", () => {
    expect(commitBox(p(10, 10), p(50, 30), 200, 100, "circle")).toEqual({ x: 10, y: 10, width: 40, height: 24, shape: "circle" });
  });
});

describe("pen outlines", () => {
  it("one point commits nothing", () => {
    expect(commitPen([p(10, 10)], 200, 100)).toBeNull();
  });

  it("the box bounds the outline clipped to the picture; the outline is kept whole", () => {
    const path = [p(-20, 10), p(60, -5), p(80, 40), p(250, 50)];
    expect(commitPen(path, 200, 100)).toEqual({ x: 0, y: 0, width: 200, height: 56, shape: "pen", penPath: path });
  });

  it("points under 2 pixels from the last are dropped", () => {
    expect([keepsPenPoint(undefined, p(0, 0)), keepsPenPoint(p(0, 0), p(1, 1)), keepsPenPoint(p(0, 0), p(2, 0))]).toEqual([true, false, true]);
  });
});

describe("cover fit and the pointer mapping", () => {
  // A 400×200 picture in a 100×100 box: scale 0.5, 50 px cut on each side.
  const fit = coverFit(100, 100, 400, 200);

  it("fits by cover, centred", () => {
    expect(fit).toEqual({ s: 0.5, ox: 50, oy: 0 });
  });

  it.each([
    [p(0, 0), p(100, 0)],
    [p(50, 50), p(200, 100)],
    [p(100, 100), p(300, 200)],
  ])("box %j is image pixel %j, and back", (box, img) => {
    expect(boxToImage(box, fit, 400, 200)).toEqual(img);
    expect(imageToBox(img, fit)).toEqual(box);
  });

  it.each([
    ["the rectangle on screen", { left: 300, top: 200, width: 200, height: 200 }],
    ["the zoom, before the box has a size on screen", { left: 300, top: 200, width: 0, height: 0 }],
  ])("the canvas offset and zoom come off before the fit: %s", (_, rect) => {
    // The box drawn at (300, 200) on screen at zoom 2: client (400, 300) is box (50, 50).
    expect(boxToImage(clientToBox(400, 300, rect, 100, 100, 2), fit, 400, 200)).toEqual(p(200, 100));
  });

  it("every point is the origin until the picture's size is known", () => {
    expect(boxToImage(p(70, 30), coverFit(100, 100, 0, 0), 0, 0)).toEqual(p(0, 0));
  });
});
