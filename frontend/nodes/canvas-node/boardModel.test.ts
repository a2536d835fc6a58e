import { describe, expect, it } from "vitest";
import {
  activeLayerId, clampPicture, deleteLayer, dragBox, eraseAt, importedPicture, keepsShape, newLayer, readBoard, resizePicture, scaleText,
  strokeFromPath, swapLayers, type CanvasImageElement, type CanvasLayer, type CanvasStroke, type Handle, type Pt,
} from "./boardModel";

const PEN = { color: "#ef4444", width: 4, opacity: 1 };
const line = (id: string, xs: number[], width = 4): CanvasStroke => strokeFromPath(id, xs.map((x) => ({ x, y: 100 })), { ...PEN, width }, undefined)!;
const absolute = (s: CanvasStroke): Pt[] => s.points.map((p) => ({ x: p.x + s.x, y: p.y + s.y }));

describe("pen and shapes", () => {
  it("keeps a path of two or more points, about its bounding box's centre", () => {
    expect(strokeFromPath("1", [{ x: 5, y: 5 }], PEN, undefined)).toBeNull();
    const s = strokeFromPath("1", [{ x: 10, y: 20 }, { x: 30, y: 60 }], PEN, "layer-default")!;
    expect(s).toMatchObject({ x: 20, y: 40, points: [{ x: -10, y: -20 }, { x: 10, y: 20 }], layerId: "layer-default", rotation: 0, scale: 1 });
  });

  it.each([
    [{ x: 0, y: 0 }, { x: 5, y: 40 }, false],
    [{ x: 0, y: 0 }, { x: 6, y: 6 }, true],
    [{ x: 50, y: 50 }, { x: 40, y: 10 }, true],
  ])("a drag from %o to %o is kept: %s", (a, b, kept) => {
    const box = dragBox(a, b);
    expect(box.x).toBe(Math.min(a.x, b.x));
    expect(keepsShape(box)).toBe(kept);
  });
});

describe("eraser", () => {
  const xs = [0, 10, 20, 30, 40, 50, 60];
  it.each([
    ["the middle splits it in two", { x: 30, y: 100 }, 5, [["s-split-0", [0, 10, 20]], ["s-split-1", [40, 50, 60]]]],
    ["an end shortens it", { x: 60, y: 100 }, 5, [["s-split-0", [0, 10, 20, 30, 40, 50]]]],
    ["a lone surviving point vanishes", { x: 15, y: 100 }, 8, [["s-split-0", [30, 40, 50, 60]]]],
    ["everything removes it", { x: 30, y: 100 }, 100, []],
  ] as const)("erasing %s", (_, p, r, want) => {
    const out = eraseAt([line("s", xs)], p, r);
    expect(out.map((s) => [s.id, absolute(s).map((q) => q.x)])).toEqual(want);
    for (const s of out) expect(s).toMatchObject({ color: "#ef4444", width: 4 });
  });

  it("reaches r + width / 2, counts ids over the new list, and returns the same list when nothing is touched", () => {
    // Size 20, width 4: points under 22 units go, 22 itself stays.
    const near = eraseAt([line("s", [0, 78, 79, 100, 121, 122])], { x: 100, y: 100 }, 20);
    expect(near.map((s) => absolute(s).map((q) => q.x))).toEqual([[0, 78]]);
    const two = [line("a", [0, 10]), line("b", [0, 10, 20, 30, 40])];
    const after = eraseAt(two, { x: 20, y: 100 }, 5);
    expect(after.map((s) => s.id)).toEqual(["a", "b-split-1", "b-split-2"]);
    const untouched = [line("a", [0, 10])];
    expect(eraseAt(untouched, { x: 500, y: 500 }, 20)).toBe(untouched);
  });
});

describe("layers", () => {
  const L = (id: string, z: number, visible = true): CanvasLayer => ({ id, name: id, visible, locked: false, zIndex: z });

  it.each([
    ["the selected visible layer", [L("a", 0), L("b", 2)], "a", "a"],
    ["the frontmost visible one when the selected is hidden", [L("a", 0, false), L("b", 2), L("c", 5, false), L("d", 1)], "a", "b"],
    ["the first when none is visible", [L("a", 0, false), L("b", 2, false)], null, "a"],
    ["nothing without layers", [], null, undefined],
  ] as const)("new elements go to %s", (_, layers, selected, want) => {
    expect(activeLayerId(layers, selected)).toBe(want);
  });

  it("adds above the highest, swaps z on a drop, and deletes a layer with its elements", () => {
    expect(newLayer([], 7)).toEqual({ id: "layer-7", name: "图层 1", visible: true, locked: false, zIndex: 0 });
    expect(newLayer([L("a", 0), L("b", 4)], 9)).toMatchObject({ name: "图层 3", zIndex: 5 });
    expect(swapLayers([L("a", 0), L("b", 4)], "a", "b").map((l) => l.zIndex)).toEqual([4, 0]);
    const board = { ...readBoard({ layers: [L("a", 0), L("b", 1)] }, 600, 500) };
    board.strokes = [{ ...line("1", [0, 1]), layerId: "a" }, { ...line("2", [0, 1]), layerId: "b" }, line("3", [0, 1])];
    board.shapes = [{ id: "s", type: "line", x: 0, y: 0, width: 9, height: 9, color: "#000", fillMode: "stroke", strokeWidth: 2, opacity: 1, rotation: 0, layerId: "a" }];
    const out = deleteLayer(board, "a");
    expect(out.layers!.map((l) => l.id)).toEqual(["b"]);
    expect(out.strokes.map((s) => s.id)).toEqual(["2", "3"]);
    expect(out.shapes).toEqual([]);
  });

  it("reads an old record without shapes, figures or layers", () => {
    const b = readBoard({ strokes: [line("1", [0, 1])] }, 600, 500);
    expect(b).toMatchObject({ textElements: [], images: [], backgroundColor: "transparent", aspectRatio: "1:1", width: 600, height: 500 });
    expect(b.layers).toBeUndefined();
  });

  it("places upstream pictures fitted into 70 %, 30 units apart, each on its own layer", () => {
    const first = importedPicture("p", 1200, 600, "in1", 0, 600, 436, [L("layer-default", 0)], 5);
    const second = importedPicture("q", 100, 100, "in2", 1, 600, 436, [L("layer-default", 0)], 5);
    expect(first.image).toMatchObject({ id: "imported-in1-5", width: 420, height: 210, x: 90, y: 113, opacity: 1, rotation: 0, contentX: 0 });
    expect(first.layer).toMatchObject({ id: "layer-image-in1-5", name: "图片 1", zIndex: 1 });
    expect(second.image).toMatchObject({ width: 100, height: 100, x: 250 + 30, y: 168 + 30 });
    expect(second.layer).toMatchObject({ name: "图片 2", zIndex: 2 });
    expect(importedPicture("p", 10, 10, "x", 0, 600, 436, [], 1).layer.zIndex).toBe(0);
  });
});

describe("handles", () => {
  it.each([
    ["e", { x: 10, y: 99 }, 1.2],
    ["w", { x: 10, y: 0 }, 0.8],
    ["se", { x: 30, y: 40 }, 2],
    ["nw", { x: 30, y: 40 }, 0.3],
    ["n", { x: 0, y: -1000 }, 5],
  ] as const)("text handle %s dragged %o scales to %d", (h, d, want) => {
    expect(scaleText(1, h, d)).toBeCloseTo(want);
  });

  const pic: CanvasImageElement = { id: "p", x: 100, y: 100, width: 200, height: 100, src: "", opacity: 1, rotation: 0 };
  it.each([
    ["se corner scales frame and content", "se", { x: 200, y: 0 }, false, { x: 100, y: 100, width: 400, height: 100, contentWidth: 400, contentHeight: 100 }],
    ["se corner with the ratio kept follows the larger change", "se", { x: 200, y: 10 }, true, { width: 400, height: 200, contentWidth: 400, contentHeight: 200 }],
    ["nw corner moves the origin", "nw", { x: 100, y: 50 }, false, { x: 200, y: 150, width: 100, height: 50, contentWidth: 100, contentHeight: 50 }],
    ["west edge crops, the picture stays put", "w", { x: 50, y: 30 }, false, { x: 150, y: 100, width: 150, height: 100, contentX: -50, contentWidth: 200 }],
    ["north edge crops", "n", { x: 0, y: 30 }, false, { y: 130, height: 70, contentY: -30, contentHeight: 100 }],
    ["east edge keeps at least 20", "e", { x: -500, y: 0 }, false, { x: 100, width: 20, contentX: 0, contentWidth: 200 }],
  ] as const)("%s", (_, h, d, ratio, want) => {
    expect(resizePicture(pic, h as Handle, d, ratio)).toMatchObject(want);
  });

  it("keeps a moved picture 40 units inside the board", () => {
    expect(clampPicture(pic, -1000, 1000, 600, 436)).toEqual({ x: -160, y: 396 });
    expect(clampPicture(pic, 10, 20, 600, 436)).toEqual({ x: 10, y: 20 });
  });
});
