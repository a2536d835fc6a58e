import { describe, expect, it } from "vitest";
import { autoPanDelta } from "./autoPan";
import { computeNodesBounds, nodesInRect, selectionBoxToCanvas, selectionRect } from "./geometry";
import { computeResize, parseImageSizeRatio, type ResizeDirection } from "./resize";
import { snapGroupPositions, snapNodePosition } from "./snapping";

const box = (id: string, x: number, y: number, width = 100, height = 100) => ({ id, x, y, width, height });
const view1 = { x: 0, y: 0, zoom: 1 };

describe("selection rectangles", () => {
  it.each([
    [{ startX: 10, startY: 20, endX: 110, endY: 70 }, { x: 10, y: 20, width: 100, height: 50 }],
    [{ startX: 110, startY: 70, endX: 10, endY: 20 }, { x: 10, y: 20, width: 100, height: 50 }],
    [{ startX: 5, startY: 5, endX: 5, endY: 5 }, { x: 5, y: 5, width: 0, height: 0 }],
  ])("%j spans %j", (b, r) => expect(selectionRect(b)).toEqual(r));

  it("converts to canvas units with the view", () => {
    expect(selectionBoxToCanvas({ startX: 300, startY: 200, endX: 100, endY: 100 }, { x: 100, y: 0, zoom: 2 })).toEqual({ x: 0, y: 50, width: 100, height: 50 });
  });

  it("selects by strict overlap; the Alt box also takes touching nodes", () => {
    const nodes = [box("a", 0, 0), box("b", 100, 0), box("c", 300, 300)];
    const rect = { x: 50, y: 50, width: 50, height: 50 }; // ends exactly at b's left edge
    expect(nodesInRect(nodes, rect)).toEqual(["a"]);
    expect(nodesInRect(nodes, rect, true)).toEqual(["a", "b"]);
    expect(nodesInRect(nodes, { x: 500, y: 500, width: 10, height: 10 }, true)).toEqual([]);
  });
});

describe("snapping", () => {
  it.each<[string, { x: number; y: number }, ReturnType<typeof box>[], { x: number; y: number }]>([
    ["to the grid when nothing is near", { x: 107, y: 57 }, [], { x: 100, y: 50 }],
    ["not to the grid 8 or more away", { x: 112, y: 62 }, [], { x: 112, y: 62 }],
    ["to another node's left edge before the grid", { x: 107, y: 500 }, [box("o", 112, 0)], { x: 112, y: 500 }],
    ["to another node's right edge", { x: 205, y: 500 }, [box("o", 0, 0, 300)], { x: 200, y: 500 }],
    ["centre to centre", { x: 27, y: 420 }, [box("o", 0, 400, 150, 150)], { x: 25, y: 425 }],
    ["the closest of two boxes", { x: 107, y: 500 }, [box("a", 113, 0), box("b", 110, 0)], { x: 110, y: 500 }],
    ["the first of two equally close", { x: 107, y: 500 }, [box("a", 104, 0), box("b", 110, 0)], { x: 104, y: 500 }],
  ])("snaps %s", (_n, p, others, expected) => {
    const r = snapNodePosition(p.x, p.y, 100, 100, others, view1);
    expect({ x: r.x, y: r.y }).toEqual(expected);
  });

  it("reports one guide per axis in screen pixels", () => {
    const r = snapNodePosition(107, 1000, 100, 100, [box("o", 112, 0, 100, 50)], { x: 10, y: 20, zoom: 2 });
    expect(r.guides).toEqual([{ orientation: "vertical", x: 112 * 2 + 10, y1: 0 * 2 + 20, y2: 1100 * 2 + 20 }]);
  });

  it("moves a dragged selection as one box", () => {
    const targets = new Map([["a", box("a", 107, 300)], ["b", box("b", 300, 500)]]);
    const { positions } = snapGroupPositions(targets, [], view1);
    expect([...positions]).toEqual([["a", { x: 100, y: 300 }], ["b", { x: 293, y: 500 }]]);
  });
});

describe("resize", () => {
  const start = { x: 100, y: 100, width: 400, height: 300 };
  const dir = (horizontal: ResizeDirection["horizontal"], vertical: ResizeDirection["vertical"]): ResizeDirection => ({ horizontal, vertical });
  it.each<[string, ResizeDirection, { x: number; y: number }, number | null, { x: number; y: number; width: number; height: number }]>([
    ["right", dir("right", "none"), { x: 700, y: 0 }, null, { x: 100, y: 100, width: 600, height: 300 }],
    ["right below the minimum", dir("right", "none"), { x: 120, y: 0 }, null, { x: 100, y: 100, width: 250, height: 300 }],
    ["left below the minimum keeps the right edge", dir("left", "none"), { x: 450, y: 0 }, null, { x: 250, y: 100, width: 250, height: 300 }],
    ["bottom-left", dir("left", "bottom"), { x: 0, y: 600 }, null, { x: 0, y: 100, width: 500, height: 500 }],
    ["bottom-right", dir("right", "bottom"), { x: 200, y: 200 }, null, { x: 100, y: 100, width: 250, height: 250 }],
    ["locked bottom edge 1920×1080 to 300", dir("none", "bottom"), { x: 0, y: 400 }, 1920 / 1080, { x: 100, y: 100, width: 533, height: 300 }],
    ["locked right edge", dir("right", "none"), { x: 420, y: 0 }, 16 / 9, { x: 100, y: 100, width: 320, height: 180 }],
    ["locked left edge keeps the bottom", dir("left", "none"), { x: 100, y: 0 }, 2, { x: 100, y: 200, width: 400, height: 200 }],
    ["locked tall ratio stops at 150", dir("right", "none"), { x: 0, y: 0 }, 4, { x: 100, y: 100, width: 250, height: 150 }],
  ])("%s", (_n, d, p, ratio, expected) => expect(computeResize(start, d, p, ratio)).toEqual(expected));

  it.each<[unknown, number | null]>([["1920×1080", 1920 / 1080], ["800x600", 4 / 3], ["800 X 400", 2], ["0x5", null], ["big", null], [undefined, null]])(
    "reads the size text %j",
    (t, r) => expect(parseImageSizeRatio(t)).toBe(r),
  );
});

describe("group bounds", () => {
  it("unites existing members grown by 20, skipping deleted ids", () => {
    const byId = new Map([["a", box("a", 0, 0)], ["b", box("b", 200, 50, 50, 200)]]);
    expect(computeNodesBounds(["a", "gone", "b"], byId)).toEqual({ x: -20, y: -20, width: 290, height: 290 });
    expect(computeNodesBounds(["gone"], byId)).toEqual({ x: 0, y: 0, width: 0, height: 0 });
  });
});

describe("auto-pan", () => {
  it.each<[string, { x: number; y: number }, { dx: number; dy: number }]>([
    ["10 px from the right edge", { x: 990, y: 400 }, { dx: -12.6, dy: 0 }],
    ["at the left edge", { x: 0, y: 400 }, { dx: 15, dy: 0 }],
    ["in a corner: left and top", { x: 49, y: 1 }, { dx: 3.24, dy: 14.76 }],
    ["outside the band", { x: 50, y: 750 }, { dx: 0, dy: 0 }],
  ])("%s", (_n, p, expected) => {
    const d = autoPanDelta(p, 1000, 800);
    expect(d.dx).toBeCloseTo(expected.dx);
    expect(d.dy).toBeCloseTo(expected.dy);
  });
});
