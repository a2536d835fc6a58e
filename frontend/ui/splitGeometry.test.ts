import { describe, expect, it } from "vitest";
import {
  deleteRegion, drawRegion, finishDrawing, handleAt, imageFrame, moveRegion, pointerToPixel, regionAt, resizeRegion, zoomAbout, type Handle, type Region,
} from "./splitGeometry";

const W = 1000;
const H = 1000;

describe("drawing a region", () => {
  it.each<[string, number | null, [number, number], [number, number], Region | null]>([
    ["16:9 keeps the height and fits the width", 16 / 9, [100, 100], [500, 200], { x: 100, y: 100, w: 178, h: 100 }],
    ["free spans the two points, either direction", null, [500, 300], [100, 100], { x: 100, y: 100, w: 400, h: 200 }],
    ["a tall ratio is bounded by the width", 9 / 16, [0, 0], [90, 900], { x: 0, y: 0, w: 90, h: 160 }],
    ["past the picture it is clipped", null, [900, 900], [1200, 1100], { x: 900, y: 900, w: 100, h: 100 }],
    ["a 3 × 3 click adds nothing", null, [10, 10], [13, 13], null],
  ])("%s", (_name, ratio, a, b, kept) => {
    const pending = drawRegion({ x: a[0], y: a[1] }, { x: b[0], y: b[1] }, ratio, W, H);
    expect(finishDrawing(pending, W, H)).toEqual(kept);
  });
});

describe("resizing by handle", () => {
  const r: Region = { x: 100, y: 100, w: 400, h: 200 };
  it.each<[Handle, number | null, [number, number], Region]>([
    ["w", null, [495, 150], { x: 490, y: 100, w: 10, h: 200 }],
    ["w", null, [-50, 150], { x: 0, y: 100, w: 500, h: 200 }],
    ["e", null, [2000, 150], { x: 100, y: 100, w: 900, h: 200 }],
    ["e", null, [105, 150], { x: 100, y: 100, w: 10, h: 200 }],
    ["n", null, [300, 290], { x: 100, y: 290, w: 400, h: 10 }],
    ["se", null, [600, 600], { x: 100, y: 100, w: 500, h: 500 }],
    ["e", 2, [700, 0], { x: 100, y: 100, w: 600, h: 300 }],
    ["w", 2, [300, 0], { x: 300, y: 200, w: 200, h: 100 }],
    ["s", 2, [0, 400], { x: 100, y: 100, w: 600, h: 300 }],
    ["n", 2, [0, 200], { x: 300, y: 200, w: 200, h: 100 }],
    // The bottom would pass the picture: the height is capped and the width follows.
    ["se", 2, [2100, 0], { x: 100, y: 100, w: 900, h: 450 }],
    ["nw", 2, [-400, 0], { x: 0, y: 50, w: 500, h: 250 }],
    ["nw", 0.5, [-400, 0], { x: 350, y: 0, w: 150, h: 300 }],
    ["ne", 1, [900, 0], { x: 100, y: 0, w: 300, h: 300 }],
    ["sw", 1, [0, 900], { x: 0, y: 100, w: 500, h: 500 }],
  ])("%s with ratio %s to %j", (handle, ratio, p, expected) => {
    expect(resizeRegion(r, handle, { x: p[0], y: p[1] }, ratio, W, H)).toEqual(expected);
  });
});

describe("pointer, handles and hits", () => {
  it("maps a client point through the frame, pan and zoom, and refuses points off the picture", () => {
    const frame = { left: 50, top: 0, width: 500, height: 250 };
    expect(pointerToPixel({ x: 300, y: 125 }, frame, { x: 0, y: 0 }, 1, 2000, 1000)).toEqual({ x: 1000, y: 500 });
    expect(pointerToPixel({ x: 350, y: 125 }, frame, { x: 100, y: 0 }, 2, 2000, 1000)).toEqual({ x: 400, y: 250 });
    expect(pointerToPixel({ x: 40, y: 125 }, frame, { x: 0, y: 0 }, 1, 2000, 1000)).toBeNull();
  });

  it("fits the picture by the side that fills the area", () => {
    expect(imageFrame(800, 400, 1000, 1000)).toEqual({ left: 200, top: 0, width: 400, height: 400 });
    expect(imageFrame(400, 800, 1000, 500)).toEqual({ left: 0, top: 300, width: 400, height: 200 });
  });

  it.each<[[number, number], Handle | null]>([
    [[100, 100], "nw"], [[514, 314], "se"], [[300, 93], "n"], [[507, 200], "e"], [[300, 200], null], [[300, 80], null],
  ])("a press at %j on a 400 × 200 region (tolerance 30) is %s", (p, handle) => {
    expect(handleAt({ x: 100, y: 100, w: 400, h: 200 }, { x: p[0], y: p[1] })).toBe(handle);
  });

  it("uses at least 8 pixels of tolerance and picks the later of two overlapping regions", () => {
    expect(handleAt({ x: 0, y: 0, w: 20, h: 20 }, { x: 24, y: 10 })).toBe("e");
    expect(handleAt({ x: 0, y: 0, w: 20, h: 20 }, { x: 25, y: 10 })).toBeNull();
    const list = [{ x: 0, y: 0, w: 100, h: 100 }, { x: 50, y: 50, w: 100, h: 100 }];
    expect(regionAt(list, { x: 70, y: 70 })).toBe(1);
    expect(regionAt(list, { x: 10, y: 10 })).toBe(0);
    expect(regionAt(list, { x: 500, y: 500 })).toBe(-1);
  });
});

describe("moving, zoom and the list", () => {
  it("keeps a moved region inside the picture", () => {
    const r = { x: 100, y: 100, w: 400, h: 200 };
    expect(moveRegion(r, 10.4, -20.6, W, H)).toEqual({ ...r, x: 110, y: 79 });
    expect(moveRegion(r, 5000, -5000, W, H)).toEqual({ ...r, x: 600, y: 0 });
  });

  it("zooms about the pointer within 0.5..5", () => {
    const c = { x: 200, y: 100 };
    const { zoom, pan } = zoomAbout(1, { x: 0, y: 0 }, -500, c);
    expect(zoom).toBe(2);
    // The picture point under the pointer stays where it was.
    expect({ x: (c.x - pan.x) / zoom, y: (c.y - pan.y) / zoom }).toEqual({ x: 200, y: 100 });
    expect(zoomAbout(4.9, { x: 0, y: 0 }, -1000, c).zoom).toBe(5);
    expect(zoomAbout(0.5, { x: 3, y: 4 }, 100, c)).toEqual({ zoom: 0.5, pan: { x: 3, y: 4 } });
  });

  it.each<[number | null, number, number | null]>([[1, 1, null], [2, 1, 1], [0, 1, 0], [null, 0, null]])(
    "deleting entry %#: selected %s, deleted %i leaves %s", (selected, i, after) => {
      const list = [{ x: 0, y: 0, w: 5, h: 5 }, { x: 1, y: 1, w: 5, h: 5 }, { x: 2, y: 2, w: 5, h: 5 }];
      const next = deleteRegion(list, selected, i);
      expect(next.regions).toHaveLength(2);
      expect(next.selected).toBe(after);
    },
  );
});
